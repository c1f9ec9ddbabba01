#include "net/multipart_form.h"

#include <random>

namespace quillex {
namespace {

// A quoted parameter of Content-Disposition; quotes and line breaks would end
// the header early, so they travel percent-encoded as browsers send them.
std::string quoted(std::string_view value)
{
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

MultipartForm::MultipartForm()
{
    // Random, so that no file content is likely to contain the boundary line.
    std::random_device device;
    std::mt19937_64 generator(device());
    static constexpr char kDigits[] = "0123456789abcdef";
    m_boundary = "----------QuillexFormBoundary";
    for (int i = 0; i < 24; ++i)
        m_boundary += kDigits[generator() % 16];
}

void MultipartForm::addField(std::string_view name, std::string_view value)
{
    m_parts.push_back(
        {"--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) + "\r\n\r\n",
         std::string(value)});
}

void MultipartForm::addFile(std::string_view name, std::string_view fileName, std::string_view content,
                            std::string_view contentType)
{
    m_parts.push_back({"--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) +
                           "; filename=" + quoted(fileName) +
                           "\r\nContent-Type: " + std::string(contentType) + "\r\n\r\n",
                       std::string(content)});
}

std::string MultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

std::string MultipartForm::body() const
{
    std::string out;
    for (const auto& part : m_parts) {
        out += part.header;
        out += part.content;
        out += "\r\n";
    }
    out += "--" + m_boundary + "--\r\n";
    return out;
}

} // namespace quillex
