#pragma once
/// The process-wide picture file: every picture presented with a file name is
/// appended to it, pictures after the first preceded by a closing separator.

#include <fstream>
#include <mutex>
#include <string>

class WriteQCircuitTextFile {
public:
    /// The single instance, opened on `name` at the first call; later calls return
    /// it whatever name they give. `name` is a path, taken as the caller gives it.
    static WriteQCircuitTextFile& get_instance(const std::string& name);

    /// Opens (truncating) the file `name` in binary mode; a failure to open shows
    /// only when writing.
    explicit WriteQCircuitTextFile(const std::string& name);
    WriteQCircuitTextFile(const WriteQCircuitTextFile&) = delete;
    WriteQCircuitTextFile& operator=(const WriteQCircuitTextFile&) = delete;

    /// Appends one picture and a line break (flushed). When the file is not open,
    /// writes an error report line to standard error and drops the picture.
    /// Pictures from several threads are written whole, one after another.
    void write(const std::string& text);

    /// Pictures written so far.
    int picture_count();

private:
    std::mutex m_mutex;
    std::ofstream m_out;
    int m_count = 0;
    std::string m_file_name;
};
