#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{
// The temporary file in progress, removed when the render is interrupted by a signal.
char interruptedPath[4096];
std::atomic<bool> haveInterruptedPath { false };

extern "C" void removeOnSignal (int signalNumber)
{
    if (haveInterruptedPath.load())
        ::unlink (interruptedPath);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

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
    std::string pattern = folder + "/." + nameOf (path) + ".partial-XXXXXX";
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back (0);
    fd = ::mkstemp (name.data());
    if (fd < 0)
        refuse (path, std::strerror (errno));
    temporaryPath = name.data();

    // The permissions a plain new file would get.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    // Past a file size limit, a write then fails with an error the render reports, instead of a signal that
    // ends the process with the temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);
    if (temporaryPath.size() < sizeof (interruptedPath))
    {
        std::memcpy (interruptedPath, temporaryPath.c_str(), temporaryPath.size() + 1);
        haveInterruptedPath.store (true);
        for (int s : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
            std::signal (s, removeOnSignal);
    }
}

OutputFile::~OutputFile()
{
    haveInterruptedPath.store (false);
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
    const auto descriptor = fd;
    fd = -1;
    if (::close (descriptor) != 0)
        refuse (path, std::strerror (errno));
    if (::rename (temporaryPath.c_str(), path.c_str()) != 0)
        refuse (path, std::strerror (errno));
    committed = true;
    haveInterruptedPath.store (false);
}
