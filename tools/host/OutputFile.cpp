#include "OutputFile.h"

#include "RenderInterruption.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{
std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

bool endsWithWav (const std::string& name)
{
    if (name.size() < 5)
        return false;
    auto extension = name.substr (name.size() - 4);
    for (auto& c : extension)
        c = (char) std::tolower ((unsigned char) c);
    return extension == ".wav";
}

[[noreturn]] void refuse (const std::string& path, const std::string& reason)
{
    throw std::runtime_error ("cannot write " + path + ": " + reason);
}

// Creates the folder and its parents, as mkdir -p does.
void makeFolders (const std::string& folder)
{
    struct stat info {};
    if (::stat (folder.c_str(), &info) == 0)
        return;
    const auto parent = folderOf (folder);
    if (parent != folder)
        makeFolders (parent);
    if (::mkdir (folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw std::runtime_error ("cannot create the folder " + folder + ": " + std::strerror (errno));
}

std::string temporaryPrefixFor (const std::string& name) { return "." + name + ".partial-"; }

// Whether the name is one mkstemp makes of the prefix: six letters or digits after it.
bool isTemporaryName (const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + 6 || entry.compare (0, prefix.size(), prefix) != 0)
        return false;
    for (auto i = prefix.size(); i < entry.size(); ++i)
        if (! std::isalnum ((unsigned char) entry[i]))
            return false;
    return true;
}

bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name still leads to the open file: a clean-up may have removed it before it was locked.
bool isStillNamed (int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat (fd, &open) == 0 && ::lstat (path.c_str(), &named) == 0 && sameFile (open, named);
}

// Removes the temporary files of earlier renders of this output that no render holds: ones whose render was
// killed. A render holds an exclusive lock on its temporary file from the moment it is made until it is
// renamed; the kernel drops that lock when the render's process ends, however it ends (kill -9 too). So a
// file of ours whose lock can be taken has no render writing it. Only our own pattern beside this output is
// looked at, and an entry that is not a plain file is left alone.
void removeLeftovers (const std::string& folder, const std::string& name)
{
    auto* entries = ::opendir (folder.c_str());
    if (entries == nullptr)
        return;
    const auto prefix = temporaryPrefixFor (name);
    while (auto* entry = ::readdir (entries))
    {
        const std::string entryName (entry->d_name);
        if (! isTemporaryName (entryName, prefix))
            continue;
        const auto candidate = folder + "/" + entryName;
        const int fd = ::open (candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && ::flock (fd, LOCK_EX | LOCK_NB) == 0
            && isStillNamed (fd, candidate))
            ::unlink (candidate.c_str());
        ::close (fd);
    }
    ::closedir (entries);
}
} // namespace

OutputFile::OutputFile (const std::string& p, const std::string& inputPath) : path (p)
{
    if (path.empty() || path.back() == '/')
        refuse (path, "it names a folder");
    if (! endsWithWav (nameOf (path)))
        refuse (path, "the output is a WAV file; give it a name ending in .wav");

    struct stat existing {};
    if (::stat (path.c_str(), &existing) == 0)
    {
        if (S_ISDIR (existing.st_mode))
            refuse (path, "it is a folder");
        struct stat input {};
        if (! inputPath.empty() && ::stat (inputPath.c_str(), &input) == 0 && input.st_dev == existing.st_dev
            && input.st_ino == existing.st_ino)
            refuse (path, "it is the input file; choose another output");
        if (! S_ISREG (existing.st_mode))
            refuse (path, "it is not a plain file");
        if (::access (path.c_str(), W_OK) != 0)
            refuse (path, std::strerror (errno));
    }

    const auto folder = folderOf (path);
    makeFolders (folder);
    removeLeftovers (folder, nameOf (path));

    // Held from its making on, so that another render's clean-up leaves it alone; a clean-up that took it in
    // the moment before the lock removes it, and another name is made.
    const std::string pattern = folder + "/" + temporaryPrefixFor (nameOf (path)) + "XXXXXX";
    for (int attempt = 0; fd < 0; ++attempt)
    {
        std::vector<char> name (pattern.begin(), pattern.end());
        name.push_back (0);
        const int made = ::mkostemp (name.data(), O_CLOEXEC);
        if (made < 0)
            refuse (path, std::strerror (errno));
        if (::flock (made, LOCK_EX | LOCK_NB) == 0 && isStillNamed (made, name.data()))
        {
            fd = made;
            temporaryPath = name.data();
        }
        else
        {
            ::close (made);
            if (attempt == 9)
                refuse (path, "its temporary file beside it was removed as soon as it was made, ten times");
        }
    }

    // The permissions a plain new file would get.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    // Past a file size limit, a write then fails with an error the render reports, instead of a signal that
    // ends the process with the temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);
    RenderInterruption::watch (temporaryPath, path);
}

OutputFile::~OutputFile()
{
    RenderInterruption::forget();
    if (fd >= 0)
        ::close (fd);
    if (! committed && ! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());
}

void OutputFile::checkRoomFor (std::uint64_t bytes) const
{
    struct statvfs room {};
    if (::fstatvfs (fd, &room) != 0)
        return;
    const auto available = (std::uint64_t) room.f_bavail * (std::uint64_t) room.f_frsize;
    if (available < bytes)
        refuse (path, "it needs " + std::to_string (bytes / 1000000 + 1) + " MB and its disk has "
                          + std::to_string (available / 1000000) + " MB free");
}

void OutputFile::commit()
{
    // Renamed while it is still locked, so no clean-up takes it for a leftover in between.
    if (::rename (temporaryPath.c_str(), path.c_str()) != 0)
        refuse (path, std::strerror (errno));
    committed = true;
    RenderInterruption::forget();
    const auto descriptor = fd;
    fd = -1;
    if (::close (descriptor) != 0)
    {
        // The last of it may not have reached the disk: no file that looks complete is left.
        const auto error = errno;
        ::unlink (path.c_str());
        refuse (path, std::strerror (error));
    }
}
