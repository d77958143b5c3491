/*
 * Turns failures into the texts shown to a user. The parts are a string table keyed by number,
 * per-class tables of rows that pick a title and description by cause, and converters from errno,
 * system error codes and base exceptions to causes and CX classes. FromException makes a CX
 * exception, and LoadMessages fills three process-wide fields from the first matching row of its
 * class, letting the generic row fill whatever stays empty. The static accessors read those fields
 * back, and MfDescribe chains these steps into one line of text. The fields are shared by all
 * exceptions, so each LoadMessages replaces the texts of the previous one.
 */
#include "mender/archive/exceptions.h"

#include <cerrno>
#include <new>

#ifdef _WIN32
#include <cstdlib>  // _doserrno
#endif

namespace {

// A string number and its text; MfLoadString scans these rows in order and returns the first
// match.
struct StringRow {
    unsigned id;
    const char* text;
};

// Most entries are a short title followed by its longer description at the next number. The
// message rows below refer to them by number only, so a number changed here must be changed there
// too.
const StringRow kStrings[] = {
    // The install profile's row (CInstallProfileException).
    {28, "Incomplete or missing profile."},
    {31,
     "The profile that holds application install information is missing or damaged. Possible causes:\r\n\r\n"
     "- damaged diskette 1\r\n- possible diskette alignment or hardware problem\r\n- insufficient disk space"},
    {24576, "An unkown error occured."},
    {24577,
     "The requested operation cannot be completed because an error occurred. There is no more information "
     "available about this error. Please record the error information shown at the bottom of this message "
     "(click on More>>)."},
    {24578, "Not enough memory available."},
    {24579,
     "There is insufficient memory available to complete this operation. Exit other running applications or "
     "close additional documents and try the operation again."},
    {24580, "File Error."},
    {24581, "An error occurred with one of the files used in this operation."},
    {24582, "Archive Error"},
    {24583, "An error occurred in saving or loading this application's data to or from disk."},
    {24584, "Resource Error."},
    {24585,
     "An error occurred while accessing the resources associated with this application. Possible causes:\r\n"
     "\r\n- A damaged .EXE or .DLL file\r\n- Not enough file handles\r\n- System resources are exhausted."},
    {24586, "Operation cancelled."},
    {24587, "You cancelled this operation."},
    {24588, "This operation is not supported."},
    {24589, "You have requested an operation that is not supported by this application."},
    {24590, "File not found."},
    {24591,
     "A file required for this operation was not found. This could be because the wrong location for the "
     "file was specified, or because the file has been deleted."},
    {24592, "Invalid path."},
    {24593, "The path specfied for accessing a file is invalid. "},
    {24594, "Too many files open."},
    {24595,
     "There are too many files open. You can terminate other running applications or close other documents "
     "to close files, then try this operation again."},
    {24596, "Access denied."},
    {24597,
     "You do not have access rights to work with this file. Contact your system administrator if you need "
     "access to this file."},
    {24598, "Invalid file."},
    {24599, "Cannot remove current directory."},
    {24600, "Directory full."},
    {24601,
     "The directory used for this operation cannot hold any more files. Please select another directory, or "
     "remove one or more files from this directory."},
    {24602, "Bad seek."},
    {24603, "Hardware error."},
    {24604,
     "There was a hardware error accessing your file system. Possible causes\r:\n- incompatible driver "
     "versions\n- power surge\r\n- hardware failure\r\n\r\nYou may want to shut down your computer and try "
     "again."},
    {24605, "Sharing violation."},
    {24606,
     "A sharing violation occured accessing a file. Possible causes:\r\n\r\n-- another application has loaded "
     "this file\r\n- another user on the network has loaded this file\r\n- SHARE.EXE is not loaded\r\n- A "
     "previous application didn't release this file"},
    {24607, "Locking violation."},
    {24608,
     "A locking violation occured accessing a file. Possible causes:\r\n\r\n-- another application has loaded "
     "this file\n- another user on the network has loaded this file\r\n- SHARE.EXE is not loaded\r\n- A "
     "previous application didn't release this file"},
    {24609, "Disk full"},
    {24610,
     "There is not enough space on the specified drive for this operation. Either select a different drive "
     "or remove one or more files."},
    {24611, "End of file."},
    {27648, "Unknown compression method."},
    {27649,
     "The file this application is trying to extract was compressed with an unknown method. Possible "
     "causes:\r\n- the file was compressed with a different version of the software\r\n- the file is "
     "damaged\r\n- there is a diskette alignment or hardware problem"},
    {27650, "File is not an archive file."},
    {27651,
     "The file this application is extracting does not appear to be an archive file (there is no archive "
     "header). Possible causes:\r\n- wrong file on install diskettes\r\n- file is damaged\r\n- possible "
     "diskette drive alignment or hardware error"},
    {27652, "Archive file damaged (missing entry header)."},
    {27653,
     "The archive file this application is extracting appears damaged (no entry header found). Possible "
     "causes:\r\n\r\n- file is damaged on install diskettes\r\n- diskette drive alignment or hardware error"},
    {27654, "Archive file damaged (corrupt table)."},
    {27655,
     "The archive file this application is extracting appears damaged (corrupt table). Possible "
     "causes:\r\n\r\n- file is damaged on install diskettes\r\n- diskette drive alignment or hardware error"},
    {27656, "Archive file damaged (CRC Mismatch)"},
    {27657,
     "The archive file this application is extracting appears damaged (CRC Mismacth). Possible "
     "causes:\r\n\r\n- file is damaged on install diskettes\r\n- diskette drive alignment or hardware error"},
    {27658, "Archive file damaged (unknown error)."},
    {27659,
     "The archive file this application is extracting appears damaged . Possible causes:\r\n\r\n- file is "
     "damaged on install diskettes\r\n- diskette drive alignment or hardware error"},
    {27660, "Archive file damaged (stream error)."},
    {27661, "Archive file damaged (data error)."},
    {27662, "Archive file damaged (buffer error)."},
};

// Serves as the only row of CXException itself and is applied after every lookup to fill a title
// or description that is still empty.
const tagXMessageRow kGenericRow = {-1, 24576, 24577, 0};

const tagXMessageRow kMemoryRows[] = {{-1, 24578, 24579, 0}};
// The closing -1 row catches the causes not listed, such as none and genericException. Several
// rows share the general file description 24581.
const tagXMessageRow kFileRows[] = {
    {CFileException::fileNotFound, 24590, 24591, 0},   {CFileException::badPath, 24592, 24593, 0},
    {CFileException::tooManyOpenFiles, 24594, 24595, 0}, {CFileException::accessDenied, 24596, 24597, 0},
    {CFileException::invalidFile, 24598, 24581, 0},    {CFileException::removeCurrentDir, 24599, 24581, 0},
    {CFileException::directoryFull, 24600, 24601, 0},  {CFileException::badSeek, 24602, 24581, 0},
    {CFileException::hardIO, 24603, 24604, 0},         {CFileException::sharingViolation, 24605, 24606, 0},
    {CFileException::lockViolation, 24607, 24608, 0},  {CFileException::diskFull, 24609, 24610, 0},
    {CFileException::endOfFile, 24611, 24581, 0},      {-1, 24580, 24581, 0},
};
const tagXMessageRow kArchiveRows[] = {{-1, 24582, 24583, 0}};
const tagXMessageRow kResourceRows[] = {{-1, 24584, 24585, 0}};
const tagXMessageRow kUserRows[] = {{-1, 24586, 24587, 0}};
const tagXMessageRow kNotSupportedRows[] = {{-1, 24588, 24589, 0}};
// Has no -1 row, so a cause outside 1 to 5 matches nothing and gets only the generic texts.
const tagXMessageRow kMultiFileRows[] = {
    {kMfUnknownMethod, 27648, 27649, 0}, {kMfNoVolumeHeader, 27650, 27651, 0}, {kMfNoEntryHeader, 27652, 27653, 0},
    {kMfBadTable, 27654, 27655, 0},      {kMfChecksumMismatch, 27656, 27657, 0},
};
// Every zlib cause shares one description and differs only in its title.
const tagXMessageRow kZlibRows[] = {
    {kZlibOtherError, 27658, 27659, 0},
    {kZlibStreamError, 27660, 27659, 0},
    {kZlibDataError, 27661, 27659, 0},
    {kZlibBufferError, 27662, 27659, 0},
};

// Process-wide rather than per exception: LoadMessages writes them, and ErrorTitle,
// ErrorDescription and HelpContext return them by reference.
std::string g_errorTitle;
std::string g_errorDescription;
unsigned g_helpContext = 0;

// Sets only fields that are still empty or zero, so the first row applied keeps its texts. A
// string number of 0 adds nothing, and an unknown number yields "" and leaves the field empty for
// the generic row.
void Fill(const tagXMessageRow& row) {
    if (row.title != 0 && g_errorTitle.empty()) g_errorTitle = MfLoadString(row.title);
    if (row.description != 0 && g_errorDescription.empty()) g_errorDescription = MfLoadString(row.description);
    if (row.helpContext != 0 && g_helpContext == 0) g_helpContext = row.helpContext;
}

}  // namespace

// Defines a class's MessageRows to hand out its table, with the row count taken from the array's
// size.
#define MF_ROWS(cls, rows)                                                       \
    const tagXMessageRow* cls::MessageRows(size_t* count) const {                \
        *count = sizeof(rows) / sizeof(rows[0]);                                 \
        return rows;                                                             \
    }
MF_ROWS(CXMemoryException, kMemoryRows)
MF_ROWS(CXFileException, kFileRows)
MF_ROWS(CXArchiveException, kArchiveRows)
MF_ROWS(CXResourceException, kResourceRows)
MF_ROWS(CXUserException, kUserRows)
MF_ROWS(CXNotSupportedException, kNotSupportedRows)
MF_ROWS(CMultiFileException, kMultiFileRows)
MF_ROWS(CZLibException, kZlibRows)

const tagXMessageRow* CXException::MessageRows(size_t* count) const {
    *count = 1;
    return &kGenericRow;
}

// Example: CXFileException with cause badSeek matches the row with title 24602 and description
// 24581, giving "Bad seek." and the general file description. HelpContext stays 0 because neither
// that row nor the generic row sets one. A CMultiFileException with cause 9 matches nothing and
// shows the generic title 24576 and description 24577.
void CXException::LoadMessages() const {
    g_errorTitle.clear();
    g_errorDescription.clear();
    g_helpContext = 0;
    size_t count = 0;
    const tagXMessageRow* rows = MessageRows(&count);
    for (size_t i = 0; i < count; ++i) {
        // Takes the first row whose cause is -1 or equals m_cause, so row order decides and a -1
        // row hides every row after it.
        if (rows[i].cause == -1 || rows[i].cause == m_cause) {
            Fill(rows[i]);
            break;
        }
    }
    Fill(kGenericRow);
}

// The references stay valid, but their contents change on the next LoadMessages by any exception.
const std::string& CXException::ErrorTitle() { return g_errorTitle; }
const std::string& CXException::ErrorDescription() { return g_errorDescription; }
unsigned CXException::HelpContext() { return g_helpContext; }

// The CX branch must come first; otherwise a CX object would fall to the final case and lose its
// class and cause. Each CX subclass is tested before plain CXException so the copy keeps its own
// message table.
std::unique_ptr<CXException> CXException::FromException(const std::exception& e) {
    if (auto* x = dynamic_cast<const CXException*>(&e)) {
        // Already one of ours: a copy of the same class and cause.
        if (dynamic_cast<const CXMemoryException*>(x)) return std::make_unique<CXMemoryException>(x->m_cause);
        if (dynamic_cast<const CXFileException*>(x)) return std::make_unique<CXFileException>(x->m_cause);
        if (dynamic_cast<const CXArchiveException*>(x)) return std::make_unique<CXArchiveException>(x->m_cause);
        if (dynamic_cast<const CXResourceException*>(x)) return std::make_unique<CXResourceException>(x->m_cause);
        if (dynamic_cast<const CXUserException*>(x)) return std::make_unique<CXUserException>(x->m_cause);
        if (dynamic_cast<const CXNotSupportedException*>(x))
            return std::make_unique<CXNotSupportedException>(x->m_cause);
        if (dynamic_cast<const CMultiFileException*>(x)) return std::make_unique<CMultiFileException>(x->m_cause);
        if (dynamic_cast<const CZLibException*>(x)) return std::make_unique<CZLibException>(x->m_cause);
        return std::make_unique<CXException>(x->m_cause);
    }
    // std::bad_alloc also counts as a memory failure; kinds that carry no cause get cause 1.
    if (dynamic_cast<const CMemoryException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return std::make_unique<CXMemoryException>(1);
    // File and archive causes pass through unchanged, so a file cause selects its row in
    // kFileRows, while an archive cause of any value meets the single -1 row of kArchiveRows.
    if (auto* f = dynamic_cast<const CFileException*>(&e)) return std::make_unique<CXFileException>(f->m_cause);
    if (auto* a = dynamic_cast<const CArchiveException*>(&e)) return std::make_unique<CXArchiveException>(a->m_cause);
    if (dynamic_cast<const CNotSupportedException*>(&e)) return std::make_unique<CXNotSupportedException>(1);
    if (dynamic_cast<const CResourceException*>(&e)) return std::make_unique<CXResourceException>(1);
    if (dynamic_cast<const CUserException*>(&e)) return std::make_unique<CXUserException>(1);
    return std::make_unique<CXException>(1);
}

// Maps a C runtime errno to a file cause; any value not listed becomes genericException, which
// kFileRows sends to the general file row.
int CFileException::ErrnoToCause(int error) {
    switch (error) {
    case EPERM:
    case EACCES:
    case EROFS:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EMFILE:
        return tooManyOpenFiles;
    case ENOENT:
    case ENFILE:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
        return badPath;
    case ENOSPC:
        return diskFull;
    case EIO:
    case EINVAL:
        return hardIO;
    case ESPIPE:
        return badSeek;
#ifdef EDEADLOCK
    case EDEADLOCK:
        return sharingViolation;
#endif
    default:
        return genericException;
    }
}

// Maps an operating-system error code to a file cause. 0 maps to none, several codes share one
// cause, and any code not listed becomes genericException.
int CFileException::OsErrorToCause(long osError) {
    switch (osError) {
    case 0: return none;
    case 2: return fileNotFound;        // file not found
    case 3: return badPath;             // path not found
    case 4: return tooManyOpenFiles;
    case 5: return accessDenied;
    case 6: return invalidFile;         // invalid handle
    case 15: return badPath;            // invalid drive
    case 16: return removeCurrentDir;
    case 18: return directoryFull;      // no more files
    case 19: return accessDenied;       // write protect
    case 25: return badSeek;
    case 21: case 23: case 26: case 27: case 29: case 30: case 31: return hardIO;
    case 32: return sharingViolation;
    case 33: return lockViolation;
    case 36: return sharingViolation;   // sharing buffer exceeded
    case 38: return endOfFile;          // handle end of file
    case 39: case 112: return diskFull;
    case 53: case 123: case 161: case 206: return badPath;
    case 80: return accessDenied;       // file exists
    default: return genericException;
    }
}

CFileException CFileException::FromLastError(const std::string& fileName) {
    // Reads errno first, before anything else can overwrite it.
    int error = errno;
#ifdef _WIN32
    long os = static_cast<long>(_doserrno);
    // On Windows a nonzero _doserrno takes precedence and is kept as the exception's OS error;
    // otherwise errno supplies both the cause and the OS error.
    if (os != 0) return CFileException(OsErrorToCause(os), os, fileName);
#endif
    return CFileException(ErrnoToCause(error), error, fileName);
}

// Searches kStrings linearly; an unknown number gives an empty string rather than null, so callers
// can assign the result directly.
const char* MfLoadString(unsigned id) {
    for (const StringRow& row : kStrings)
        if (row.id == id) return row.text;
    return "";
}

// Uses only the title, and appends a file name when the exception is a CFileException carrying
// one: CFileException(fileNotFound, 2, "a.txt") gives "File not found. (a.txt)".
std::string MfDescribe(const std::exception& e) {
    std::unique_ptr<CXException> x = CXException::FromException(e);
    x->LoadMessages();
    std::string text = CXException::ErrorTitle();
    if (auto* f = dynamic_cast<const CFileException*>(&e)) {
        if (!f->m_strFileName.empty()) text += " (" + f->m_strFileName + ")";
    }
    return text;
}
