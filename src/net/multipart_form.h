#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// A multipart/form-data body for the upload script: text fields and files.
// Values and file contents are bytes; the caller decides their encoding.
class MultipartForm {
public:
    MultipartForm();

    void addField(std::string_view name, std::string_view value);
    void addFile(std::string_view name, std::string_view fileName, std::string_view content,
                 std::string_view contentType = "application/octet-stream");

    // "multipart/form-data; boundary=..."
    std::string contentType() const;
    const std::string& boundary() const { return m_boundary; }
    std::string body() const;

private:
    struct Part {
        std::string header; // boundary line and part headers, up to the blank line
        std::string content;
    };
    std::string m_boundary;
    std::vector<Part> m_parts;
};

} // namespace quillex
