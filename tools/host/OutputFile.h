#pragma once

#include <cstdint>
#include <string>

// The output file of a render, written under a temporary name beside it and renamed to its own name only when
// the whole of it is there, so a render that fails or is interrupted never leaves a file that looks complete.
//
// Everything that can be known before the render is checked at construction: the name ends in ".wav" (the
// format written), it is not the input (not even by another name: a link or the same file through another
// path), it is not a folder, its folder can be written and an existing file of that name can be replaced.
// Missing folders are made. The temporary file is locked while it is written, and the temporary files of
// earlier renders of the same output that no render holds (left by a killed render) are removed first.
class OutputFile
{
public:
    // Throws std::runtime_error with a one-line reason. inputPath may be empty (no input file).
    OutputFile (const std::string& path, const std::string& inputPath);
    // Removes the temporary file unless commit() succeeded; a signal does the same meanwhile.
    ~OutputFile();
    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    int getFileDescriptor() const noexcept { return fd; }
    const std::string& getPath() const noexcept { return path; }
    const std::string& getTemporaryPath() const noexcept { return temporaryPath; }

    // Throws when the folder has less free room than bytes.
    void checkRoomFor (std::uint64_t bytes) const;

    // Closes the file and gives it its name. Throws std::runtime_error.
    void commit();

private:
    std::string path, temporaryPath;
    int fd = -1;
    bool committed = false;
};
