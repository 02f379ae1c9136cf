/*
 * Writes text pictures to one file shared by the whole process. Each write takes the mutex. Every
 * write after the first is preceded by a separator that names the picture before it. A file that
 * could not be opened gets an error report, and the text is neither written nor counted.
 */
#include "Visualization/WriteQCircuitTextFile.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <ostream>

WriteQCircuitTextFile& WriteQCircuitTextFile::get_instance(const std::string& name)
{
    // As a function-local static, only the name from the first call opens the file; names given in
    // later calls are ignored.
    static WriteQCircuitTextFile instance(name);
    // A child forked while another thread writes a picture gets the file's lock free,
    // and nothing of a picture half written in its buffer.
    [[maybe_unused]] static const bool held_over_fork = (Korvex3::hold_over_fork(instance.m_mutex), true);
    return instance;
}

WriteQCircuitTextFile::WriteQCircuitTextFile(const std::string& name)
    : m_out(name, std::ios::out | std::ios::binary), m_file_name(name)
{
}

void WriteQCircuitTextFile::write(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_out.is_open()) {
        Korvex3::write_error_report(__FILE__, __LINE__, "write", "Can NOT open the output file: " + m_file_name);
        return;
    }
    // Separators count from zero using m_count - 1, so the third write is preceded by "QCircuit_1
    // END".
    if (m_count > 0) {
        m_out << "\n\n\n"
              << "//-----------------------  QCircuit_" << static_cast<unsigned>(m_count - 1)
              << " END -----------------------"
              << "\n\n\n";
    }
    // std::endl flushes the stream, so each picture reaches the file before the lock is released.
    m_out << text << std::endl;
    ++m_count;
}

int WriteQCircuitTextFile::picture_count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}
