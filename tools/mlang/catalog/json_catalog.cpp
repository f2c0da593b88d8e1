// JSON catalogs, {"id": "text", ...}, read with nlohmann's SAX parser so that every key is seen
// with its line: a duplicate id must be refused, not folded into one value.
#include "catalog.h"

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <iterator>

namespace mlang {

namespace {

// Walks the input for nlohmann's lexer and counts the line breaks it has read: when the parser
// reports a key, the lexer has read up to the key's closing quote.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The count lives outside the iterator, so the copies the parser makes all feed one total.
    // Advance a single chain only: stepping two copies over the same newline would count it twice.
    CountingIterator(const char* at, size_t* line) : at_(at), line_(line) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        if (*at_ == '\n') ++*line_;
        ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    size_t* line_;
};

class CatalogReader : public nlohmann::json_sax<nlohmann::json> {
public:
    CatalogReader(const std::string& file, const size_t& line, StringTable& out,
                  InputError& error)
        : file_(file), line_(line), out_(out), error_(error) {}

    bool null() override { return Value("null"); }
    bool boolean(bool) override { return Value("a boolean"); }
    bool number_integer(number_integer_t) override { return Value("a number"); }
    bool number_unsigned(number_unsigned_t) override { return Value("a number"); }
    bool number_float(number_float_t, const string_t&) override { return Value("a number"); }
    bool binary(binary_t&) override { return Value("binary data"); }
    bool start_array(std::size_t) override { return Value("an array"); }
    bool end_array() override { return false; }
    bool start_object(std::size_t) override {
        if (depth_++ == 0) return true;
        return Value("an object");
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool key(string_t& key) override {
        keyLine_ = line_;
        if (!ParseStringId(key, id_)) return Fail("\"" + key + "\" is no string id in 0..65535");
        if (!lines_.emplace(id_, keyLine_).second) {
            return Fail("string id " + std::to_string(id_) + " is given twice (first on line " +
                        std::to_string(lines_[id_]) + ")");
        }
        return true;
    }
    bool string(string_t& text) override {
        if (depth_ == 0) return Value("a string");
        WString wide;
        size_t badAt = 0;
        // The lexer has already refused invalid UTF-8; this is a second guard.
        if (!DecodeUtf8(text, wide, badAt)) return Fail("invalid UTF-8");
        out_[id_] = std::move(wide);
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        // "[json.exception.parse_error.101] parse error at line 3, column 7: ..."
        std::string what = ex.what();
        size_t colon = what.find(": ");
        size_t at = what.find(" at line ");
        error_.file = file_;
        error_.line = line_;
        if (at != std::string::npos) {
            error_.line = strtoul(what.c_str() + at + 9, nullptr, 10);
        }
        error_.what = colon == std::string::npos ? what : what.substr(colon + 2);
        return false;
    }
    bool Failed() const { return failed_; }
    const CatalogLines& Lines() const { return lines_; }

private:
    bool Value(const std::string& what) {
        if (depth_ == 0) return Fail("a catalog is one JSON object of \"id\": \"text\", not " + what);
        return Fail("string " + std::to_string(id_) + " is " + what + ", not text");
    }
    bool Fail(const std::string& what) {
        failed_ = true;
        error_.file = file_;
        // Prefers the line of the last key, so a bad value is reported where its id stands. Zero
        // means no key was seen yet, as when the root is an array.
        error_.line = keyLine_ ? keyLine_ : line_;
        error_.what = what;
        return false;
    }

    const std::string& file_;
    const size_t& line_;
    StringTable& out_;
    InputError& error_;
    std::map<UINT, size_t> lines_;
    // 0 outside the root object, 1 among its entries.
    int depth_ = 0;
    UINT id_ = 0;
    size_t keyLine_ = 0;
    bool failed_ = false;
};

std::string JsonText(const WString& text, bool& ok) {
    std::string utf8;
    size_t badAt = 0;
    ok = EncodeUtf8(text, utf8, badAt);
    return utf8;
}

}  // namespace

bool ReadJsonCatalog(const std::string& file, const std::string& bytes, StringTable& out,
                     InputError& error, CatalogLines* lines) {
    out.clear();
    size_t line = 1;
    CatalogReader reader(file, line, out, error);
    CountingIterator begin(bytes.data(), &line), end(bytes.data() + bytes.size(), &line);
    bool ok = nlohmann::json::sax_parse(begin, end, &reader);
    if (!ok && error.what.empty()) {
        error = InputError{file, line, "not a JSON catalog"};
    }
    if (ok && lines) *lines = reader.Lines();
    return ok;
}

bool WriteJsonCatalog(const StringTable& strings, std::string& out, UINT& badId) {
    // In id order, with the texts in UTF-8 as they are, laid out as nlohmann's dump(2) lays out
    // an object. Written a string at a time: nlohmann's ordered object finds each new key by a
    // walk over those before it.
    out = "{";
    for (const auto& entry : strings) {
        bool ok = true;
        std::string text = JsonText(entry.second, ok);
        if (!ok) {
            badId = entry.first;
            return false;
        }
        out += out.size() == 1 ? "\n  \"" : ",\n  \"";
        out += std::to_string(entry.first) + "\": " + nlohmann::json(text).dump();
    }
    out += strings.empty() ? "}\n" : "\n}\n";
    return true;
}

}  // namespace mlang
