// The exception family: message rows under their string numbers, the generic row filling what a row
// leaves empty, and the conversion of base exceptions.
#include "mender/archive/exceptions.h"
#include "mender/archive/volume_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

// LoadMessages fills a title, description and help context held statically by CXException, so each
// case is checked right after its own call.
TEST(ArchiveException, LoadMessagesTakesTheRowOfTheCause) {
    struct Case {
        CXException* exception;
        const char* title;
        unsigned description;
    } cases[] = {
        {new CMultiFileException(1), "Unknown compression method.", 27649},
        {new CMultiFileException(2), "File is not an archive file.", 27651},
        {new CMultiFileException(3), "Archive file damaged (missing entry header).", 27653},
        {new CMultiFileException(4), "Archive file damaged (corrupt table).", 27655},
        {new CMultiFileException(5), "Archive file damaged (CRC Mismatch)", 27657},
        {new CZLibException(1), "Archive file damaged (unknown error).", 27659},
        {new CZLibException(2), "Archive file damaged (stream error).", 27659},
        {new CZLibException(3), "Archive file damaged (data error).", 27659},
        {new CZLibException(4), "Archive file damaged (buffer error).", 27659},
        {new CXFileException(CFileException::fileNotFound), "File not found.", 24591},
        {new CXFileException(CFileException::invalidFile), "Invalid file.", 24581},
        {new CXFileException(CFileException::hardIO), "Hardware error.", 24604},
        {new CXFileException(CFileException::diskFull), "Disk full", 24610},
        {new CXFileException(CFileException::endOfFile), "End of file.", 24581},
        {new CXFileException(99), "File Error.", 24581},
        {new CXMemoryException(7), "Not enough memory available.", 24579},
        {new CXArchiveException(3), "Archive Error", 24583},
        {new CXResourceException(), "Resource Error.", 24585},
        {new CXUserException(), "Operation cancelled.", 24587},
        {new CXNotSupportedException(), "This operation is not supported.", 24589},
        {new CXException(42), "An unkown error occured.", 24577},
        // A cause without a row of its own: the generic row fills title and description.
        {new CMultiFileException(9), "An unkown error occured.", 24577},
    };
    for (const Case& c : cases) {
        // Takes ownership of the exception made with new, so it is deleted at the end of each pass
        // even when a check fails.
        std::unique_ptr<CXException> owned(c.exception);
        c.exception->LoadMessages();
        EXPECT_EQ(CXException::ErrorTitle(), c.title) << c.exception->GetRuntimeClassName() << " " << c.exception->m_cause;
        // Description strings may be shared: all four zlib causes use 27659, and endOfFile and an
        // unknown file cause such as 99 use 24581 like invalidFile.
        EXPECT_EQ(CXException::ErrorDescription(), MfLoadString(c.description)) << c.title;
        EXPECT_EQ(CXException::HelpContext(), 0u);
    }
    // Only the start of the shared zlib description is compared.
    EXPECT_EQ(std::string(MfLoadString(27659)).substr(0, 60),
              "The archive file this application is extracting appears dama");
}

TEST(ArchiveException, GenericRowFillsWhatARowLeavesEmpty) {
    // A class whose only row has a title but no description (as the profile errors could have).
    class CTitleOnly : public CXException {
    protected:
        // Reports one row through count and returns a static array, so the pointer stays valid
        // after the call.
        const tagXMessageRow* MessageRows(size_t* count) const override {
            static const tagXMessageRow rows[] = {{-1, 24590, 0, 0}};
            *count = 1;
            return rows;
        }
    };
    CXMemoryException().LoadMessages();  // leftovers of an earlier error must not survive
    // The row gives 24590 as title and no description string, so LoadMessages must take the title
    // from the row and the description from the generic row 24577.
    CTitleOnly().LoadMessages();
    EXPECT_EQ(CXException::ErrorTitle(), "File not found.");
    // The generic description must appear even though the memory exception loaded a different
    // description just before.
    EXPECT_EQ(CXException::ErrorDescription(), MfLoadString(24577));
}

TEST(ArchiveException, FromExceptionMapsEachBaseException) {
    struct Case {
        std::function<void()> raise;
        const char* className;
        int cause;
    } cases[] = {
        {[] { throw CMemoryException(); }, "CXMemoryException", 1},
        {[] { throw std::bad_alloc(); }, "CXMemoryException", 1},
        {[] { throw CFileException(CFileException::sharingViolation, 32, "x"); }, "CXFileException", 11},
        {[] { throw CArchiveException(5); }, "CXArchiveException", 5},
        {[] { throw CNotSupportedException(); }, "CXNotSupportedException", 1},
        {[] { throw CResourceException(); }, "CXResourceException", 1},
        {[] { throw CUserException(); }, "CXUserException", 1},
        {[] { throw std::runtime_error("other"); }, "CXException", 1},
        {[] { throw CZLibException(3); }, "CZLibException", 3},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Every raise lambda throws, so reaching this line means a case is broken.
            FAIL() << "nothing thrown";
        } catch (const std::exception& e) {
            // Each caught base exception maps to its extended class: std::bad_alloc maps like
            // CMemoryException, an unrelated std::runtime_error becomes a plain CXException with
            // cause 1, and CZLibException keeps its own class and cause.
            std::unique_ptr<CXException> x = CXException::FromException(e);
            EXPECT_STREQ(x->GetRuntimeClassName(), c.className);
            EXPECT_EQ(x->m_cause, c.cause) << c.className;
        }
    }
}

TEST(ArchiveException, FileErrorsCarryTheirCause) {
    // ErrnoToCause maps errno values and OsErrorToCause a separate numbering, yet both land on the
    // same cause names, as ENOSPC and 112 both give diskFull.
    EXPECT_EQ(CFileException::ErrnoToCause(ENOENT), CFileException::fileNotFound);
    EXPECT_EQ(CFileException::ErrnoToCause(EACCES), CFileException::accessDenied);
    EXPECT_EQ(CFileException::ErrnoToCause(ENOSPC), CFileException::diskFull);
    EXPECT_EQ(CFileException::ErrnoToCause(EMFILE), CFileException::tooManyOpenFiles);
    EXPECT_EQ(CFileException::OsErrorToCause(32), CFileException::sharingViolation);
    EXPECT_EQ(CFileException::OsErrorToCause(33), CFileException::lockViolation);
    EXPECT_EQ(CFileException::OsErrorToCause(112), CFileException::diskFull);
    EXPECT_EQ(CFileException::OsErrorToCause(3), CFileException::badPath);
    // An open that fails throws the cause of the failure with the file's name.
    CVolumeFile file;
    try {
        // The folder does not exist, so the open fails with fileNotFound and the exception keeps
        // the full path that was given to OpenRead.
        file.OpenRead("/nonexistent-folder-of-the-test/archive.mf1");
        FAIL() << "opened a missing file";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName, "/nonexistent-folder-of-the-test/archive.mf1");
    }
}

}  // namespace
