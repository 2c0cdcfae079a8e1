// Table decoder fuzz target. The input is a .DB image, optionally followed by
// the separator and a .MB image; every record is scanned and read whole, and
// read again as far as it can be.
#include "paradox/Table.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr char kSeparator[] = "\n--MB--\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf(kSeparator);
    std::optional<QByteArray> mb;
    QByteArray db = input;
    if (split >= 0) {
        db = input.left(split);
        mb = input.mid(split + qsizetype(sizeof kSeparator - 1));
    }
    auto table = paradox::Table::fromBytes(db, mb);
    if (!table)
        return 0;
    std::int64_t seen = 0;
    const Status scanned = table->scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
        (void)table->read(ref);
        (void)table->readPartial(ref);
        return ++seen < 100000;
    });
    (void)scanned;
    return 0;
}
