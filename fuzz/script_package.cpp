// The script package as the program opens it beside itself: a damaged
// directory, sizes and positions outside the file, odd names, both key forms.
// Every entry the upload takes is looked up in text mode (with the password
// written in) and in binary mode, as the package command does.
#include "deployment/script_package.h"

#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillex;
    static const std::filesystem::path package = fuzz::scratchHome() / "quillexscripts.dat";
    fuzz::writeFile(package, fuzz::asText(data, size));

    fuzz::AnsweringPresenter presenter;
    try {
        // Only directory records that lie wholly inside the file; their data
        // is checked when an entry is loaded.
        const auto entries = readScriptPackageDirectory(package.string());
        FUZZ_CHECK(entries.size() <= (size - kPackageCountSize) / kPackageEntrySize);
    } catch (const ScriptPackageError&) {
    }
    for (const auto name : kScriptFiles) {
        for (const bool textMode : {true, false}) {
            MemoryStream stream;
            try {
                if (loadScriptFromPackage(std::string(name), stream, textMode, presenter, package.string())) {
                    FUZZ_CHECK(stream.position == 0);
                    FUZZ_CHECK(stream.size() <= size);
                    if (textMode)
                        prepareScript(std::string(name), stream, "pa\"ss$w\\ord\xc3\xa4");
                } else {
                    FUZZ_CHECK(stream.size() == 0);
                }
            } catch (const ScriptPackageError&) {
                FUZZ_CHECK(stream.size() == 0);
            }
        }
    }
    return 0;
}
