#pragma once

#include <cstdint>

// The header of a table's .DB file: a fixed part (0x00-0x57), an extended
// part from level 4 on (0x58-0x77), then the field list, in-memory pointer
// slots, the table name, the field names, the field numbers and the sort
// order's name. Words and longs are little-endian. Offsets are from the start
// of the file; what the real-engine samples show is said where it matters.
namespace paradox::header {

constexpr int kRecordSize = 0x00; // word: bytes in a record
constexpr int kHeaderSize = 0x02; // word: bytes before the first data block
constexpr int kFileType = 0x04; // byte: 0 keyed table, 2 table without a key (others are index files)
constexpr int kBlockSizeCode = 0x05; // byte: data block size in KB
constexpr int kRecordCount = 0x06; // long: committed records
constexpr int kUsedBlocks = 0x0A; // word: data blocks in use
constexpr int kFileBlocks = 0x0C; // word: data blocks in the file
constexpr int kFirstBlock = 0x0E; // word: first block of the chain, 0 when empty
constexpr int kLastBlock = 0x10; // word: last block of the chain, 0 when empty
constexpr int kChangeCount3 = 0x12; // byte: changes made to the table, never 0 in engines' tables
constexpr int kModifiedFlags1 = 0x14; // byte: 0 in every table at rest
constexpr int kIndexField = 0x15; // byte: 0 without an index
constexpr int kIndexWorkspace = 0x16; // ptr: the primary index in the engine's memory; 0 without a key
constexpr int kUnknown1A = 0x1A; // ptr: set by some engines only
constexpr int kIndexRoot = 0x1E; // word: 0 without an index
constexpr int kIndexLevels = 0x20; // byte: 0 without an index
constexpr int kFieldCount = 0x21; // word: fields in a record
constexpr int kKeyFields = 0x23; // word: fields in the primary key
constexpr int kEncryption = 0x25; // long: password check (before level 4); FF00FF00 means "see 0x5C"
constexpr int kSortOrder = 0x29; // byte: the sort order whose name ends the header
constexpr int kModifiedFlags2 = 0x2A; // byte: 0 in every table at rest
constexpr int kChangeCount1 = 0x2D; // byte: counted up by every write
constexpr int kChangeCount2 = 0x2E; // byte: counted up less often than 0x2D; engines never leave it 0
constexpr int kTableNamePtrPtr = 0x30; // ptr: where the table name pointer was in memory (0x34 + 2 per field)
constexpr int kFieldInfoPtr = 0x34; // ptr: where the field list was in memory
constexpr int kWriteProtected = 0x38; // byte: 1 when write protected
constexpr int kVersion = 0x39; // byte: the table level (3 to 12)
constexpr int kMaxBlocks = 0x3A; // word: blocks the file has room for; engines keep it at the file's blocks
constexpr int kAuxPasswords = 0x3D; // byte: 0 without passwords
constexpr int kUnknown3E = 0x3E; // word: 0F1F in every unencrypted table
constexpr int kCryptStart = 0x40; // ptr: 0 unless encrypted
constexpr int kCryptEnd = 0x44; // ptr: 0 unless encrypted
constexpr int kAutoIncrement = 0x49; // long: the last autoincrement value given
constexpr int kIndexUpdate = 0x4F; // byte: 1 when an index must be rebuilt
constexpr int kUsedHeader = 0x51; // word: header bytes in use, to the end of the sort order's name
constexpr int kRefIntegrity = 0x55; // byte: 0 without referential integrity
constexpr int kExtFlags = 0x56; // byte: 0x20 in every table with the extended header
constexpr int kPlainHeader = 0x58; // the fixed part ends here before level 4

constexpr int kExtVersion = 0x58; // word: 0x100 | version byte
constexpr int kExtVersion2 = 0x5A; // word: the same again
constexpr int kExtEncryption = 0x5C; // long: password check, 0 when not encrypted
constexpr int kFileUpdateTime = 0x60; // long: time of the last write, seconds since 1970
constexpr int kHighFieldId = 0x64; // word: fields + 1
constexpr int kFieldNumbersAt = 0x66; // word: where the field numbers start, counted from 0x58
constexpr int kSometimesFields = 0x68; // word: 0 in every sample
constexpr int kCodePage = 0x6A; // word: the code page of the table's text
constexpr int kUnknown6C = 0x6C; // word: 0x0101 in every sample
constexpr int kSortOrderNameAt = 0x6E; // word: where the sort order's name starts, counted from 0x58
constexpr int kChangeCount4 = 0x70; // word: 1 or 2 in engines' tables
constexpr int kExtendedHeader = 0x78; // the fixed part ends here from level 4 on

// The commit writes the count and the block numbers in one go; the change
// counters lie among them, and in the extended header the update time follows.
constexpr int kCommitStart = kRecordCount;
constexpr int kCommitEnd = kMaxBlocks + 2;
constexpr int kExtCommitEnd = kFileUpdateTime + 4;

// From level 5 on the header has its extended part.
constexpr bool hasExtendedHeader(int version)
{
    return version >= 5;
}
constexpr int tableNameLength(int version)
{
    return version >= 12 ? 261 : 79;
}

constexpr int kBlockHeader = 6; // next block (word), previous block (word), last record's offset (word)

// Values the engines put there.
constexpr std::uint8_t kSortAscii = 0x00; // "ascii", with code pages 437 and 850
constexpr std::uint8_t kSortAnsiIntl = 0x11; // "ANSII850", with code page 1252
constexpr std::uint32_t kEncryptionInExtended = 0xFF00FF00u;
constexpr std::uint16_t kUnknown3EValue = 0x0F1F;
constexpr std::uint8_t kExtFlagsValue = 0x20;
constexpr std::uint16_t kUnknown6CValue = 0x0101;

} // namespace paradox::header
