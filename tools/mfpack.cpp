// mfpack: builds, lists, tests and extracts the service pack's multi-file archives.
//
// Every file it writes (an extracted member, the volumes of a new archive) is written under a
// temporary name in the folder it belongs to and moved onto its name only when it is complete and
// checked: a failure leaves an older file of that name as it was, and a link of that name is
// replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mender/archive/archive_writer.h"
#include "mender/archive/exceptions.h"
#include "mender/archive/multi_file.h"

namespace {

const char kUsage[] =
    "usage: mfpack c [-m 2|3|4] [-v BYTES] [-d ID] [-o WORDS] ARCHIVE FILE... [@LIST...]\n"
    "       mfpack l ARCHIVE\n"
    "       mfpack t ARCHIVE\n"
    "       mfpack x ARCHIVE [DIR]\n"
    "\n"
    "  c  create ARCHIVE from the files. Each member is compressed with the method given by -m\n"
    "     (2 stored, 3 lh5, 4 zlib) or, without -m, with the smaller of lh5 and zlib, stored when\n"
    "     neither shrinks it. -v BYTES makes a volume set of at most BYTES per volume (at least\n"
    "     1024): ARCHIVE is the first volume and every next one is named by lower-casing the name\n"
    "     and adding one to its last character (DISK.MF1, disk.mf2, ...). -d ID and -o WORDS set\n"
    "     the destination id and the option words (\"newer\", \"shared\") of the members.\n"
    "     @LIST reads members from a file, one a line: FILE|ID|WORDS|METHOD (fields after FILE\n"
    "     may be left out; empty lines and lines starting with # are skipped).\n"
    "  l  list the members' headers.\n"
    "  t  test: decode every member and verify its checksum.\n"
    "  x  extract every member into DIR (default: the current folder), under its file name.\n"
    "\n"
    "Volumes of a set are looked for beside the first one. Bytes after the last complete member\n"
    "(an archive cut short) are damage for t and x, a warning for l. A file is written under a\n"
    "temporary name beside it and takes its name only when complete and checked; paths named like\n"
    "a device (CON, NUL, COM1, LPT1, ...) are refused.\n"
    "\n"
    "exit codes: 0 success, 1 bad command line, 2 the archive is damaged or not an archive,\n"
    "            3 a file could not be opened, read or written, 4 a volume of the set is missing,\n"
    "            5 any other error (out of memory).\n";

enum { kOk = 0, kUsageError = 1, kDamaged = 2, kFileError = 3, kMissingVolume = 4, kOtherError = 5 };

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IFDIR);
}

// What tells one file from another however it is reached (another drive, folder or link): the
// volume's serial number and the file's index, or the device and inode.
struct tagFileId {
    bool valid = false;
    uint64_t volume = 0;
    uint64_t index = 0;
};

tagFileId IdentityOf(const std::string& path) {
    tagFileId id;
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        id.valid = true;
        id.volume = info.dwVolumeSerialNumber;
        id.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    CloseHandle(file);
#else
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.valid = true;
        id.volume = static_cast<uint64_t>(st.st_dev);
        id.index = static_cast<uint64_t>(st.st_ino);
    }
#endif
    return id;
}

// Whether two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b) {
    tagFileId x = IdentityOf(a), y = IdentityOf(b);
    return x.valid && y.valid && x.volume == y.volume && x.index == y.index;
}

// A path with a component named like a device would open the device, which may wait for minutes
// (a serial port): refused with "Invalid path." before anything opens it. Natively the same goes
// for a device, pipe or socket itself: read through a link, or replaced when written (a link of
// the name is replaced, not followed, so it may point anywhere).
enum class Use { Read, Write };
void RefuseDevice(const std::string& path, Use use) {
    size_t start = 0;
    for (;;) {
        size_t cut = path.find_first_of("\\/:", start);
        if (MfIsDeviceName(path.substr(start, cut == std::string::npos ? std::string::npos : cut - start)))
            throw CFileException(CFileException::badPath, -1, path);
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
#ifndef _WIN32
    struct stat st;
    int found = use == Use::Read ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (found == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        throw CFileException(CFileException::badPath, -1, path);
#else
    (void)use;
#endif
}

// Removes a temporary file, read-only or not; nothing to report when it is gone already.
void RemoveTemporaryFile(const std::string& path) {
#ifdef _WIN32
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    chmod(path.c_str(), 0666);
#endif
    std::remove(path.c_str());
}

// Moves a finished file onto its name; a file or link of that name is replaced (not followed).
void MoveIntoPlace(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        long error = static_cast<long>(GetLastError());
        throw CFileException(CFileException::OsErrorToCause(error), error, to);
    }
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) throw CFileException::FromLastError(to);
#endif
}

// The paths a volume set beginning with this volume may use: the first and every name after it, as
// long as the names stay file names (after "9" comes ":").
std::vector<std::string> VolumePaths(const std::string& first) {
    std::vector<std::string> paths{first};
    std::string name = MfFileNameOf(first);
    for (int i = 0; i < 256 && !name.empty(); ++i) {
        name = CMultiFile::NextVolumeName(name);
        unsigned char last = static_cast<unsigned char>(name.back());
        if (last < 0x20 || last >= 0x7F || std::strchr("\\/:*?\"<>|", last)) break;
        paths.push_back(FolderOf(first) + name);
    }
    return paths;
}

// A file that would be written over while it is read: refused with "Access denied.".
void RefuseVolume(const std::string& path, const std::vector<std::string>& volumes) {
    for (const std::string& volume : volumes)
        if (SameFile(path, volume)) throw CFileException(CFileException::accessDenied, -1, path);
}

const char* MethodName(int method) {
    switch (method) {
    case 2: return "stored";
    case 3: return "lh5";
    case 4: return "zlib";
    default: return "?";
    }
}

// The reader with the tool's way of finding the next volume.
class CToolArchive : public CMultiFile {
public:
    std::string missingVolume;
    // Volumes not yet under their names (an archive being checked before it takes them): the path
    // of the volume that follows each, by the name the reader asks for.
    std::map<std::string, std::string> stagedVolumes;
    bool OpenNextVolume(const std::string& name) override {
        std::string path = FolderOf(GetPath()) + name;
        auto staged = stagedVolumes.find(name);
        if (staged != stagedVolumes.end()) path = staged->second;
        RefuseDevice(path, Use::Read);
        if (!FileExists(path)) {
            missingVolume = path;
            return false;
        }
        Reopen(path);
        ReadVolumeHeader();
        return true;
    }
};

int Report(const std::exception& e, const std::string& member, const CToolArchive* archive) {
    std::string text = MfDescribe(e);
    if (auto* f = dynamic_cast<const CFileException*>(&e)) {
        if (!member.empty() && f->m_strFileName == member) text = text.substr(0, text.size() - member.size() - 3);
    }
    if (archive && !archive->missingVolume.empty() && dynamic_cast<const CUserException*>(&e))
        text = "The next volume '" + archive->missingVolume + "' was not found.";
    std::fprintf(stderr, "mfpack: %s%s\n", text.c_str(),
                 member.empty() ? "" : (" (member '" + member + "')").c_str());
    if (dynamic_cast<const CUserException*>(&e)) return kMissingVolume;
    if (dynamic_cast<const CMultiFileException*>(&e) || dynamic_cast<const CZLibException*>(&e)) return kDamaged;
    if (auto* f = dynamic_cast<const CFileException*>(&e))
        return f->m_cause == CFileException::endOfFile && archive ? kDamaged : kFileError;
    return kOtherError;
}

bool ParseNumber(const char* text, long long low, long long high, long long* value) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno || !*text || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "mfpack: %s\n", problem);
    std::fputs(kUsage, stderr);
    return kUsageError;
}

bool ReadList(const std::string& listPath, const tagMemberSpec& defaults, std::vector<tagMemberSpec>* members) {
    try {
        RefuseDevice(listPath, Use::Read);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mfpack: %s\n", MfDescribe(e).c_str());
        return false;
    }
    std::ifstream in(listPath);
    if (!in) {
        std::fprintf(stderr, "mfpack: cannot read the list '%s'\n", listPath.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        tagMemberSpec m = defaults;
        m.path = fields[0];
        long long v;
        bool ok = !m.path.empty();
        if (ok && fields.size() > 1 && !fields[1].empty()) {
            ok = ParseNumber(fields[1].c_str(), -32768, 32767, &v);
            m.destination = static_cast<int16_t>(v);
        }
        if (ok && fields.size() > 2) m.options = fields[2];
        if (ok && fields.size() > 2 && m.options.size() >= kMfOptionsSize) ok = false;
        if (ok && fields.size() > 3 && !fields[3].empty()) {
            ok = ParseNumber(fields[3].c_str(), 2, 4, &v);
            m.method = static_cast<int>(v);
        }
        if (!ok || fields.size() > 4) {
            std::fprintf(stderr, "mfpack: %s line %d: expected FILE|ID|WORDS|METHOD\n", listPath.c_str(), number);
            return false;
        }
        members->push_back(m);
    }
    return true;
}

// Reads a set just written, before it takes its names: every member decodes to its checksum and
// the set holds the members added and nothing after them. Anything else is damage.
void CheckWritten(const std::vector<std::string>& written, size_t expected) {
    CToolArchive archive;
    for (size_t i = 0; i + 1 < written.size(); ++i)
        archive.stagedVolumes[CMultiFile::NextVolumeName(MfFileNameOf(written[i]))] = written[i + 1];
    archive.OpenArchive(written.front());
    CMultiFileEntry entry;
    entry.m_bDiscardOutput = true;
    size_t count = 0;
    while (archive.NextEntry(entry)) {
        archive.ExtractEntry(entry);
        ++count;
    }
    archive.Close();
    if (count != expected || archive.TrailingBytes() != 0) throw CMultiFileException(kMfNoEntryHeader);
}

int Create(int argc, char** argv) {
    tagMemberSpec defaults;
    long long volumeSize = 0;
    int i = 2;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) return Usage(("option " + option + " needs a value").c_str());
        long long v;
        if (option == "-m") {
            if (!ParseNumber(argv[i + 1], 2, 4, &v)) return Usage("-m takes 2, 3 or 4");
            defaults.method = static_cast<int>(v);
        } else if (option == "-v") {
            if (!ParseNumber(argv[i + 1], static_cast<long long>(CArchiveWriter::kMinVolumeSize), 0x7FFFFFFF, &v))
                return Usage("-v takes a volume size of 1024 to 2147483647 bytes");
            volumeSize = v;
        } else if (option == "-d") {
            if (!ParseNumber(argv[i + 1], -32768, 32767, &v)) return Usage("-d takes a destination id (-32768 to 32767)");
            defaults.destination = static_cast<int16_t>(v);
        } else if (option == "-o") {
            defaults.options = argv[i + 1];
            if (defaults.options.size() >= kMfOptionsSize) return Usage("-o takes at most 39 characters");
        } else {
            return Usage(("unknown option " + option).c_str());
        }
    }
    if (i >= argc) return Usage("no archive given");
    std::string archivePath = argv[i++];
    if (i >= argc) return Usage("no files given");
    std::vector<tagMemberSpec> members;
    for (; i < argc; ++i) {
        if (argv[i][0] == '@') {
            if (!ReadList(argv[i] + 1, defaults, &members)) return kUsageError;
        } else {
            tagMemberSpec m = defaults;
            m.path = argv[i];
            members.push_back(m);
        }
    }
    std::string current;
    try {
        RefuseDevice(archivePath, Use::Write);
        for (const tagMemberSpec& m : members) {
            current = m.path;
            RefuseDevice(m.path, Use::Read);
        }
        // An input that is a volume of the archive would be replaced while it is read.
        std::vector<std::string> volumePaths = VolumePaths(archivePath);
        if (volumeSize == 0) volumePaths.resize(1);
        for (const tagMemberSpec& m : members) {
            current = m.path;
            RefuseVolume(m.path, volumePaths);
        }
        current.clear();
        CArchiveWriter writer(archivePath, static_cast<uint64_t>(volumeSize), true);
        for (const tagMemberSpec& m : members) {
            current = m.path;
            if (MfFileNameOf(m.path).size() >= kMfNameSize) throw CFileException(CFileException::badPath, -1, m.path);
            writer.Add(m);
        }
        current.clear();
        std::vector<std::string> volumes = writer.Finish();
        CheckWritten(writer.WrittenPaths(), members.size());
        writer.Commit(MoveIntoPlace);
        std::printf("%zu members in %zu volume%s\n", members.size(), volumes.size(), volumes.size() == 1 ? "" : "s");
    } catch (const std::exception& e) {
        return Report(e, current, nullptr);
    }
    return kOk;
}

// A file error that names a temporary file names the file it stands for.
void ReportAs(const std::exception& e, const std::string& temporary, const std::string& file, const std::string& member,
              const CToolArchive* archive, int* code) {
    if (auto* f = dynamic_cast<const CFileException*>(&e)) {
        if (!temporary.empty() && f->m_strFileName == temporary) {
            *code = Report(CFileException(f->m_cause, f->m_lOsError, file), member, archive);
            return;
        }
    }
    *code = Report(e, member, archive);
}

int Read(char command, const std::string& archivePath, const std::string& outDir) {
    CToolArchive archive;
    std::string member, temporary, finalPath;
    uint64_t count = 0, original = 0, stored = 0;
    try {
        RefuseDevice(archivePath, Use::Read);
        if (command == 'x') RefuseDevice(outDir, Use::Read);
        archive.OpenArchive(archivePath);
        // A member named like a volume of the set must not be extracted over it.
        std::vector<std::string> volumes;
        if (command == 'x') volumes = VolumePaths(archivePath);
        if (command == 'l')
            std::printf("%-6s %10s %10s %8s %6s %4s %4s %-19s %s\n", "Method", "Original", "Stored", "Checksum", "Dest",
                        "Attr", "Cont", "Time (UTC)", "Name [options]");
        CMultiFileEntry entry;
        while (archive.NextEntry(entry)) {
            member = entry.Name();
            ++count;
            original += entry.OriginalSize();
            stored += entry.StoredSize();
            if (command == 'l') {
                std::time_t t = static_cast<std::time_t>(entry.Time());
                char when[32] = "?";
                if (const std::tm* tm = std::gmtime(&t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", tm);
                std::string options = entry.Options();
                std::printf("%-6s %10u %10u %08X %6d %04X %4d %-19s %s%s\n", MethodName(entry.Method()),
                            entry.OriginalSize(), entry.StoredSize(), entry.Checksum(), entry.DestinationId(),
                            entry.Attributes(), entry.Continued(), when, member.c_str(),
                            options.empty() ? "" : (" [" + options + "]").c_str());
                continue;
            }
            if (command == 't') {
                entry.m_bDiscardOutput = true;
                archive.ExtractEntry(entry);
                std::printf("OK %s\n", member.c_str());
                continue;
            }
            entry.m_bDiscardOutput = false;
            std::string folder = outDir;
            if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += kSeparator;
            finalPath = folder + MfSafeFileName(member);
#ifdef _WIN32
            // A full path longer than the system's paths: every call on it fails, each with an error
            // of its own (file not found, path not found, name too long).
            char full[4 * MAX_PATH];
            DWORD length = GetFullPathNameA(finalPath.c_str(), sizeof full, full, nullptr);
            if (length == 0 || length >= MAX_PATH) throw CFileException(CFileException::badPath, -1, finalPath);
#endif
            RefuseDevice(finalPath, Use::Write);
            RefuseVolume(finalPath, volumes);
            // Decoded and checked under a temporary name; only then does it replace a file of its name.
            temporary = MfClaimNewFile(folder, "~mfpack", ".tmp", finalPath);
            entry.m_strOutputPath = temporary;
            archive.ExtractEntry(entry);
            MoveIntoPlace(temporary, finalPath);
            temporary.clear();
            std::printf("extracted %s\n", finalPath.c_str());
        }
        member.clear();
    } catch (const std::exception& e) {
        if (!temporary.empty()) RemoveTemporaryFile(temporary);
        int code;
        ReportAs(e, temporary, finalPath, member, &archive, &code);
        return code;
    }
    std::printf("%llu members, %llu bytes, %llu stored\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(original), static_cast<unsigned long long>(stored));
    if (archive.TrailingBytes() != 0) {
        // An entry header cut short: the archive ends there as the format says, but it was cut.
        std::fprintf(stderr, "mfpack: %s (bytes after the last complete member: %llu)\n",
                     MfDescribe(CMultiFileException(kMfNoEntryHeader)).c_str(),
                     static_cast<unsigned long long>(archive.TrailingBytes()));
        if (command != 'l') return kDamaged;
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strlen(argv[1]) != 1) return Usage(argc < 2 ? nullptr : "unknown command");
    char command = argv[1][0];
    switch (command) {
    case 'c':
        return Create(argc, argv);
    case 'l':
    case 't':
        if (argc != 3) return Usage("expected one archive");
        return Read(command, argv[2], std::string());
    case 'x': {
        if (argc != 3 && argc != 4) return Usage("expected an archive and at most one folder");
        std::string dir = argc == 4 ? argv[3] : ".";
        try {
            RefuseDevice(dir, Use::Read);
        } catch (const std::exception& e) {
            return Report(e, std::string(), nullptr);
        }
#ifdef _WIN32
        _mkdir(dir.c_str());
#else
        mkdir(dir.c_str(), 0777);
#endif
        return Read(command, argv[2], dir);
    }
    default:
        return Usage("unknown command");
    }
}
