#pragma once
#include <filesystem>
#include <system_error>

// An export file written under a temporary name beside its final one and renamed into place only
// when every write and the close succeeded: a failed save leaves no partial or empty file under the
// final name, and nothing of its own behind.
class DataLogExportFile {
public:
    explicit DataLogExportFile(std::filesystem::path finalPath);
    // Removes the temporary file unless Commit moved it into place.
    ~DataLogExportFile();
    DataLogExportFile(const DataLogExportFile&) = delete;
    DataLogExportFile& operator=(const DataLogExportFile&) = delete;

    // Makes an empty temporary file of its own in the final name's folder. Like the other log
    // files, refuses a final name that is a link or anything but a regular file with no other name.
    // False with Error() set.
    bool Create();
    // Where the writer writes after Create.
    const std::filesystem::path& TemporaryPath() const { return m_temporary; }
    // Gives the written and closed file its final name.
    bool Commit();

    std::error_code Error() const { return m_error; }

private:
    bool Fail(int error);

    std::filesystem::path m_final;
    std::filesystem::path m_temporary;
    bool m_committed = false;
    std::error_code m_error;
};
