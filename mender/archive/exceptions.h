#pragma once
// The exception family of the archive reader.
//
// The base exceptions (CException and its file, memory, archive, resource, user and not-supported
// kinds) are what the lower layers throw; the CX classes carry a cause and find the title and
// description that the warning dialog shows (LoadMessages). FromException turns any base exception
// into its CX counterpart.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class CException : public std::exception {
public:
    ~CException() override = default;
    // The runtime class name, e.g. "CFileException".
    virtual const char* GetRuntimeClassName() const = 0;
    const char* what() const noexcept override { return GetRuntimeClassName(); }
};

class CMemoryException : public CException {
public:
    const char* GetRuntimeClassName() const override { return "CMemoryException"; }
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    CFileException(int cause = none, long osError = -1, std::string fileName = std::string())
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}
    const char* GetRuntimeClassName() const override { return "CFileException"; }

    // Cause for a runtime-library errno value, and for an operating-system error code.
    static int ErrnoToCause(int error);
    static int OsErrorToCause(long osError);
    // The exception for the runtime's last error (on Windows its operating-system error).
    static CFileException FromLastError(const std::string& fileName);

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;
};

class CArchiveException : public CException {
public:
    explicit CArchiveException(int cause = 0) : m_cause(cause) {}
    const char* GetRuntimeClassName() const override { return "CArchiveException"; }
    int m_cause;
};

class CNotSupportedException : public CException {
public:
    const char* GetRuntimeClassName() const override { return "CNotSupportedException"; }
};

class CResourceException : public CException {
public:
    const char* GetRuntimeClassName() const override { return "CResourceException"; }
};

class CUserException : public CException {
public:
    const char* GetRuntimeClassName() const override { return "CUserException"; }
};

// One row of a message table: cause (-1 matches any), title and description string numbers, help
// context.
struct tagXMessageRow {
    int cause;
    unsigned title;
    unsigned description;
    unsigned helpContext;
};

class CXException : public CException {
public:
    explicit CXException(int cause = 1) : m_cause(cause) {}
    const char* GetRuntimeClassName() const override { return "CXException"; }

    // Empties the process-wide error title, description and help context, then fills them from this
    // class's rows and, for whatever is still empty, from the generic row.
    void LoadMessages() const;

    // A new CX exception for a base exception (memory, file, archive, not supported, resource, user,
    // in that order; anything else gives CXException cause 1).
    static std::unique_ptr<CXException> FromException(const std::exception& e);

    // The texts LoadMessages filled in.
    static const std::string& ErrorTitle();
    static const std::string& ErrorDescription();
    static unsigned HelpContext();

    int m_cause;

protected:
    // The class's own rows; the lookup takes the first row matching the cause.
    virtual const tagXMessageRow* MessageRows(size_t* count) const;
};

#define MF_DECLARE_XEXCEPTION(name)                                          \
    class name : public CXException {                                        \
    public:                                                                  \
        explicit name(int cause = 1) : CXException(cause) {}                 \
        const char* GetRuntimeClassName() const override { return #name; }   \
                                                                             \
    protected:                                                               \
        const tagXMessageRow* MessageRows(size_t* count) const override;     \
    };

MF_DECLARE_XEXCEPTION(CXMemoryException)
MF_DECLARE_XEXCEPTION(CXFileException)
MF_DECLARE_XEXCEPTION(CXArchiveException)
MF_DECLARE_XEXCEPTION(CXResourceException)
MF_DECLARE_XEXCEPTION(CXUserException)
MF_DECLARE_XEXCEPTION(CXNotSupportedException)
MF_DECLARE_XEXCEPTION(CMultiFileException)
MF_DECLARE_XEXCEPTION(CZLibException)

// Causes of CMultiFileException and CZLibException.
enum {
    kMfUnknownMethod = 1,
    kMfNoVolumeHeader = 2,
    kMfNoEntryHeader = 3,
    kMfBadTable = 4,
    kMfChecksumMismatch = 5,
};
enum {
    kZlibOtherError = 1,
    kZlibStreamError = 2,
    kZlibDataError = 3,
    kZlibBufferError = 4,
};

// The text of a string number of the archive reader's string table ("" when unknown).
const char* MfLoadString(unsigned id);

// One line for a person: "<title> <description of a file error's file name>".
std::string MfDescribe(const std::exception& e);
