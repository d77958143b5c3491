#pragma once
// Builds archives: members compressed with a chosen method or automatically (the smaller of lh5 and
// zlib, stored when neither shrinks the data), in one volume file or a set of volumes of at most a
// given size, named the way the reader looks for the next volume.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct tagMemberSpec {
    std::string path;        // the file to add
    std::string name;        // member name (default: the file name of path)
    int method = 0;          // 2 stored, 3 lh5, 4 zlib, 0 automatic
    int16_t destination = 0; // destination id
    std::string options;     // option words ("newer", "shared")
};

// Creates a new, empty file of a name no file or link has yet, so that nothing else is reached through
// it: `folder` + `stem` + the first free serial number + `extension`. The file is closed again and its
// path returned. A failure is raised as CFileException for `standsFor` (the file the new one is
// written for): the system's error, or a full folder when 100,000 names are taken.
std::string MfClaimNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                           const std::string& standsFor);

class CArchiveWriter {
public:
    static constexpr uint64_t kMinVolumeSize = 1024;

    // volumeSize 0: one volume of any size; otherwise at least kMinVolumeSize. A volume named like a
    // device, or past the names a set can take, throws CFileException bad path.
    //
    // Staged, every volume is written under a temporary name of its own in its folder, and the files
    // that carry the set's names are not touched until Commit: a writer that fails or is dropped
    // removes what it wrote and leaves an older archive of that name as it was.
    CArchiveWriter(const std::string& firstVolume, uint64_t volumeSize = 0, bool staged = false);
    ~CArchiveWriter();

    void Add(const tagMemberSpec& member);
    // Closes the last volume; returns the volume paths of the set (the names they will have).
    std::vector<std::string> Finish();
    // After Finish: where each volume was written (the temporary names when staged, else the same
    // paths as Finish returned), in the same order.
    const std::vector<std::string>& WrittenPaths() const;
    // After Finish, for a staged writer: moves each written volume onto its name through replace
    // (from, to), which throws when it cannot. The writer no longer removes the volumes after it.
    void Commit(const std::function<void(const std::string& from, const std::string& to)>& replace);

private:
    struct Impl;
    Impl* m_impl;
};
