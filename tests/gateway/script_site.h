/*
 * Test helpers for the gateway script tests: errorOf turns a thrown ScriptError into its message,
 * allBytes builds a string with every byte value, and ScriptSite copies the recording PHP script
 * tree into a temp directory and serves it through PhpServer. Tests steer the script by writing
 * files under ctl/: a standing reply, a status, and numbered queued replies. They read back what
 * the script received through requests(), which parses the numbered .head, .body and .post files
 * under rec/ into Request values. Each ScriptSite has its own directory, so queue numbers and
 * request numbers start fresh per instance.
 */
#pragma once

#include "net/script_error.h"
#include "support/php_server.h"
#include "support/sandbox.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillex::test {

// The message of the ScriptError that run throws, or "<no error>".
inline std::string errorOf(const std::function<void()>& run)
{
    // Only ScriptError is caught. Any other exception reaches the test, and a run that returns
    // normally yields the marker text.
    try {
        run();
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "<no error>";
}

// Every byte value once, 0 to 255: what must travel unchanged.
inline std::string allBytes()
{
    std::string bytes;
    // The counter is an int, not a char, so the loop can reach 256 and stop. The result is 256
    // bytes long and starts with a NUL, so it has to stay a std::string and must not pass through
    // C strings.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// A web space with the recording stand-in script of tests/gateway/php, served
// by PHP's built-in server. The script writes every request it gets into
// rec/ and answers what the test put into ctl/.
class ScriptSite {
public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;                           // raw, as received
        std::map<std::string, std::string> fields;  // as PHP decoded them
        // The lookup uses the exact key, so callers must pass the name in lower case. An absent
        // header gives an empty string, which cannot be told apart from a header with an empty
        // value.
        std::string header(const std::string& name) const
        {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    ScriptSite()
    {
        // The tree is copied into this site's own fresh temp directory, so rec/ starts empty and
        // request numbering begins at 1.
        std::filesystem::copy(std::filesystem::path(QUILLEX_TEST_DIR) / "gateway" / "php", m_root.path(),
                              std::filesystem::copy_options::recursive);
        // rec/ and ctl/queue/ are made here rather than taken from the copied tree. The server is
        // created only after they exist, so even the first request finds them.
        std::filesystem::create_directories(m_root / "rec");
        std::filesystem::create_directories(m_root / "ctl" / "queue");
        m_server = std::make_unique<PhpServer>(m_root.path());
    }

    int port() const { return m_server->port(); }
    // Folder URL as the settings hold it (without "quillex.php").
    std::string folder(const std::string& sub = "") const { return m_server->url("/" + sub); }
    std::string scriptUrl(const std::string& sub = "") const
    {
        // A non-empty sub gets a trailing slash, so scriptUrl("a") asks folder("a/") and appends
        // quillex.php. scriptUrl() gives the script in the root folder.
        return folder(sub.empty() ? "" : sub + "/") + "quillex.php";
    }
    const std::filesystem::path& root() const { return m_root.path(); }

    void setReply(const std::string& bytes) { writeFile(m_root / "ctl" / "reply", bytes); }
    void setStatus(int status) { writeFile(m_root / "ctl" / "status", std::to_string(status)); }
    // One answer per request, before the standing reply.
    void queueReply(const std::string& bytes)
    {
        // The first queued reply is named 1000, the next 1001, and so on. Keeping every name at
        // four digits makes text order and numeric order the same for the first 9000 replies.
        writeFile(m_root / "ctl" / "queue" / (std::to_string(1000 + m_queued++)), bytes);
    }

    std::vector<Request> requests() const
    {
        std::vector<Request> out;
        // Reads rec/1, rec/2, … and stops at the first number that has no .head file, so a gap in
        // the numbering ends the list.
        for (int n = 1; std::filesystem::exists(m_root / "rec" / (std::to_string(n) + ".head")); ++n) {
            Request r;
            const std::string base = (m_root / "rec" / std::to_string(n)).string();
            const std::string head = readFile(base + ".head");
            std::size_t pos = head.find('\n');
            const std::string first = head.substr(0, pos);
            // The first line is split at its first space. For "POST /a/quillex.php" the method is
            // POST and the target is "/a/quillex.php". With no space, find gives npos, npos + 1
            // wraps to 0, and the target becomes the whole line.
            r.method = first.substr(0, first.find(' '));
            r.target = first.substr(first.find(' ') + 1);
            // pos points at the newline before the next header line. The loop ends when no newline
            // is left or the newline is the last byte. On a last line without a newline, end is
            // npos and substr takes the rest.
            while (pos != std::string::npos && pos + 1 < head.size()) {
                const std::size_t end = head.find('\n', pos + 1);
                const std::string line = head.substr(pos + 1, end - pos - 1);
                const std::size_t colon = line.find(": ");
                // Lines without ": " are skipped. Names are lowered so header() can be called with
                // one spelling, and a repeated header keeps its last value.
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (auto& c : name)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    r.headers[name] = line.substr(colon + 2);
                }
                pos = end;
            }
            r.body = readFile(base + ".body");
            const std::string post = readFile(base + ".post");
            // .post holds one name=hex line per field, so an empty file gives no fields.
            for (std::size_t start = 0; start < post.size();) {
                const std::size_t end = post.find('\n', start);
                const std::string line = post.substr(start, end - start);
                const std::size_t eq = line.find('=');
                // Values are stored as hex, so any byte, newlines included, survives this
                // line-based format.
                r.fields[line.substr(0, eq)] = fromHex(line.substr(eq + 1));
                // The last line may lack a trailing newline; in that case start jumps to the end
                // and the loop ends.
                start = end == std::string::npos ? post.size() : end + 1;
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    std::string phpLog() const { return m_server->log(); }

private:
    // Turns each pair of hex digits into one byte, for example "41" into 'A'. A ':' is copied as
    // it is, and the decrement cancels half of the step of two, so i moves on by one. A trailing
    // odd digit is dropped, and a pair std::stoi cannot parse throws.
    static std::string fromHex(const std::string& hex)
    {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            if (hex[i] == ':') {
                out += ':';
                --i;
                continue;
            }
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return out;
    }

    TempDir m_root;
    std::unique_ptr<PhpServer> m_server;
    // Numbers the queued replies. It is never reset, so queue names never repeat within one site.
    int m_queued = 0;
};

} // namespace quillex::test
