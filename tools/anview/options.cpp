/*
 * Turns the command-line arguments into an Options record and holds the usage text. parseOptions
 * walks the arguments once; an argument starting with "--" may carry its value after '=', and
 * otherwise an option that needs a value takes the next argument. --hover may take several numeric
 * arguments in a row, and the single argument that is not an option becomes the document. Any
 * problem throws Failure with a message naming the option.
 */
#include "options.h"

#include <charconv>

#include "failure.h"

namespace anview {

const char *const kUsage =
    "usage: anview [DOCUMENT] [--annotations FILE] [--html OUT] [--hover OFFSET ...] "
    "[--width N]\n"
    "\n"
    "Draws a UTF-8 text document with its annotations, then a legend of them.\n"
    "Without DOCUMENT, a built-in sample document with its own annotations.\n"
    "\n"
    "  --annotations FILE  annotations and styles to add, as JSON\n"
    "  --html OUT          write the drawing as an HTML page to OUT (- for standard output)\n"
    "  --hover OFFSET ...  move the pointer to these character offsets, one after another,\n"
    "                      and print the enter and leave events\n"
    "  --width N           wrap terminal lines at N columns (20 to 1000, default 80)\n"
    "  --help              show this text\n";

namespace {

// Only plain decimal digits pass: the first-character check rejects empty text, signs and spaces,
// and the end-pointer check rejects trailing text such as "12px". A value beyond 32 bits makes
// from_chars report out of range, so it fails too.
bool parseNumber(const std::string &text, uint32_t &value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Decides whether the next argument still belongs to --hover; unlike parseNumber it ignores size,
// so "99999999999" is taken and then rejected by parseNumber.
bool looksLikeNumber(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A non-number and an out-of-range number get the same message naming the allowed range.
uint32_t readWidth(const std::string &text) {
    uint32_t width = 0;
    if (!parseNumber(text, width) || width < kMinWidth || width > kMaxWidth) {
        throw Failure("--width: expected a number from " + std::to_string(kMinWidth) + " to " +
                      std::to_string(kMaxWidth) + ", got \"" + text + "\"");
    }
    return width;
}

// The offsets of --hover: its value after '=', then each following argument that looks
// like a number. Leaves `i` at the last argument taken.
void readHover(const std::vector<std::string> &args, std::size_t &i,
               const std::optional<std::string> &inlineValue, std::vector<uint32_t> &offsets) {
    std::vector<std::string> texts;
    if (inlineValue) {
        texts.push_back(*inlineValue);
    }
    // Stops at the first argument that is not all digits, so "--hover 3 7 doc.txt" takes 3 and 7
    // and leaves doc.txt as the document. Offsets are appended after any from an earlier --hover.
    while (i + 1 < args.size() && looksLikeNumber(args[i + 1])) {
        texts.push_back(args[++i]);
    }
    if (texts.empty()) {
        throw Failure("--hover needs at least one character offset");
    }
    for (const std::string &text : texts) {
        uint32_t offset = 0;
        if (!parseNumber(text, offset)) {
            throw Failure("--hover: \"" + text + "\" is not a character offset");
        }
        offsets.push_back(offset);
    }
}

}  // namespace

Options parseOptions(const std::vector<std::string> &args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Only long options are split at '=': "--width=60" becomes "--width" with value "60",
        // while "-h=x" stays whole and is reported as unknown.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // The value of an option that takes one: after '=' or in the next argument.
        auto value = [&](const char *what) {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= args.size()) {
                throw Failure(arg + " needs " + what);
            }
            // Takes the next argument whatever it looks like, so "--html --width" uses "--width"
            // as the file name.
            return args[++i];
        };
        // --annotations and --html may each appear once; --width may repeat, the last value
        // winning.
        auto once = [&](std::optional<std::string> &slot, const char *what) {
            if (slot) {
                throw Failure(arg + " given twice");
            }
            slot = value(what);
        };

        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--annotations") {
            once(options.annotations, "a file name");
        } else if (arg == "--html") {
            once(options.html, "a file name (or - for standard output)");
        } else if (arg == "--width") {
            options.width = readWidth(value("a number"));
        } else if (arg == "--hover") {
            readHover(args, i, inlineValue, options.hover);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw Failure("unknown option \"" + arg + "\" (see anview --help)");
        } else if (options.document) {
            throw Failure("more than one document given (\"" + *options.document + "\" and \"" +
                          arg + "\")");
        } else {
            options.document = arg;
        }
    }
    return options;
}

}  // namespace anview
