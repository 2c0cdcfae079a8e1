#include "app/ExitStatus.h"

int exitStatus(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::NotFound:
    case ErrorKind::Refused:
        return 1;
    case ErrorKind::Usage:
    case ErrorKind::Busy:
    case ErrorKind::Damaged:
    case ErrorKind::IO:
    case ErrorKind::FileSizeLimit:
    case ErrorKind::NotAFile:
    case ErrorKind::Exists:
    case ErrorKind::Other:
        return 2;
    }
    return 2;
}
