/*
 * Parses JSON text into a Value tree by recursive descent. parse sets up the cursor and calls
 * readValue, which takes a token and either decodes a scalar or hands over to readObject or
 * readArray; these call readValue again for their contents. The value being filled is the top of
 * the nodes_ stack, so a child is pushed before readValue and popped after it. Tokens are mere
 * ranges of the source text, decoded in a second step. After an error the result is false, but
 * what was read before it stays in the tree.
 */
#include "exchange/json_reader.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/util/text_convert.h"

namespace Json {

namespace {

// Numbers are read in the C locale whatever the host's: a decimal comma must not
// change what a device sent.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

double toDouble(const char *text, char **end) {
    const locale_t c = cLocale();
    return c ? strtod_l(text, end, c) : std::strtod(text, end);
}

// Accepts these characters in any order; whether they form a number is left to decodeNumber and
// decodeDouble.
bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

bool containsNewLine(const char *begin, const char *end) {
    for (; begin < end; ++begin)
        if (*begin == '\n' || *begin == '\r')
            return true;
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p (there must be four characters).
int hex4(const char *p) {
    // Gives -1 at the first character that is no hexadecimal digit; for "00e9" the value runs
    // through 0, 0, 14 and 233.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which decodeString sees to. 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string &out, unsigned cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool Reader::parse(const std::string &document, Value &root, bool collectComments) {
    begin_ = document.data();
    // The text ends at its first zero byte, if it has one. The cursors point into document, so
    // they are good only while it lives unchanged.
    const void *zero = std::memchr(begin_, 0, document.size());
    end_ = zero ? static_cast<const char *>(zero) : begin_ + document.size();
    current_ = begin_;
    // State from an earlier run is reset here, so one Reader can parse several texts in turn.
    // duplicateMembers_ keeps its answer until the next call.
    lastValueEnd_ = nullptr;
    lastValue_ = nullptr;
    commentsBefore_.clear();
    collectComments_ = collectComments;
    depth_ = 0;
    duplicateMembers_ = false;
    nodes_.clear();
    nodes_.push_back(&root);

    const bool successful = readValue();
    Token token;
    // Comments after the last value have no later value to take them. Reading on to the next other
    // token gathers them for the root.
    skipCommentTokens(token);
    if (collectComments_ && !commentsBefore_.empty())
        root.setComment(commentsBefore_, commentAfter);
    // These pointers lead into the caller's tree, which may be gone before the next call.
    nodes_.clear();
    lastValue_ = nullptr;
    return successful;
}

// --- tokens ------------------------------------------------------------------

void Reader::skipSpaces() {
    while (current_ != end_) {
        const char c = *current_;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            break;
        ++current_;
    }
}

// readToken has already consumed the first letter of the word. The cursor moves only on a full
// match, and the length test keeps memcmp inside the text.
bool Reader::match(const char *pattern, int length) {
    if (end_ - current_ < length)
        return false;
    if (std::memcmp(current_, pattern, size_t(length)) != 0)
        return false;
    current_ += length;
    return true;
}

// Takes the next token and records its range. A false result goes with tokenError; the end of the
// text is a token of its own and returns true, so a loop over tokens must test for it.
bool Reader::readToken(Token &token) {
    skipSpaces();
    token.start_ = current_;
    // At the end nothing is consumed, so further calls keep giving tokenEndOfStream.
    const char c = current_ == end_ ? 0 : *current_++;
    bool ok = true;
    switch (c) {
    case '{':
        token.type_ = tokenObjectBegin;
        break;
    case '}':
        token.type_ = tokenObjectEnd;
        break;
    case '[':
        token.type_ = tokenArrayBegin;
        break;
    case ']':
        token.type_ = tokenArrayEnd;
        break;
    case '"':
        token.type_ = tokenString;
        ok = readString();
        break;
    case '/':
        token.type_ = tokenComment;
        ok = readComment();
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
        token.type_ = tokenNumber;
        readNumber();
        break;
    case 't':
        token.type_ = tokenTrue;
        ok = match("rue", 3);
        break;
    case 'f':
        token.type_ = tokenFalse;
        ok = match("alse", 4);
        break;
    case 'n':
        token.type_ = tokenNull;
        ok = match("ull", 3);
        break;
    case ',':
        token.type_ = tokenArraySeparator;
        break;
    case ':':
        token.type_ = tokenMemberSeparator;
        break;
    case 0:
        token.type_ = tokenEndOfStream;
        break;
    default:
        ok = false;
        break;
    }
    if (!ok)
        token.type_ = tokenError;
    token.end_ = current_;
    return ok;
}

// A broken comment comes back as tokenError, so the loop ends there too.
void Reader::skipCommentTokens(Token &token) {
    do
        readToken(token);
    while (token.type_ == tokenComment);
}

// Looks only for the closing quotation mark. The character after a backslash is stepped over, so
// an escaped quotation mark does not end the string; decodeString judges the escapes later.
bool Reader::readString() {
    while (current_ != end_) {
        const char c = *current_++;
        if (c == '\\') {
            if (current_ != end_)
                ++current_;
        } else if (c == '"') {
            return true;
        }
    }
    return false;
}

void Reader::readNumber() {
    while (current_ != end_ && isNumberChar(*current_))
        ++current_;
}

bool Reader::readComment() {
    // readToken has consumed the slash, so the comment begins one character back.
    const char *commentBegin = current_ - 1;
    const char c = current_ == end_ ? 0 : *current_++;
    bool successful = false;
    if (c == '*')
        successful = readCStyleComment();
    else if (c == '/')
        successful = readCppStyleComment();
    if (!successful)
        return false;
    if (collectComments_) {
        CommentPlacement placement = commentBefore;
        // A comment belongs to the value before it when no line break lies between them, even if a
        // comma does.
        if (lastValueEnd_ && !containsNewLine(lastValueEnd_, commentBegin)) {
            // A block comment must also fit on one line. A line comment is exempt, since its text
            // includes the line break that ended it.
            if (c != '*' || !containsNewLine(commentBegin, current_))
                placement = commentAfterOnSameLine;
        }
        addComment(commentBegin, current_, placement);
    }
    return true;
}

bool Reader::readCStyleComment() {
    while (current_ != end_) {
        const char c = *current_++;
        if (c == '*' && current_ != end_ && *current_ == '/')
            break;
    }
    // The loop leaves the cursor on the slash of the end mark, or at end_ when the comment is not
    // closed.
    if (current_ == end_)
        return false;
    return *current_++ == '/';
}

// The line break is consumed with the comment; of "\r\n" only "\r" is taken, and skipSpaces passes
// the rest. The end of the text closes the comment as well.
bool Reader::readCppStyleComment() {
    while (current_ != end_) {
        const char c = *current_++;
        if (c == '\r' || c == '\n')
            break;
    }
    return true;
}

void Reader::addComment(const char *begin, const char *end, CommentPlacement placement) {
    const std::string text(begin, end);
    if (placement == commentAfterOnSameLine && lastValue_) {
        lastValue_->setComment(text, commentAfterOnSameLine);
        return;
    }
    // Comments in front of a value pile up here, separated by line breaks, until readValue hands
    // them over.
    if (!commentsBefore_.empty())
        commentsBefore_ += '\n';
    commentsBefore_ += text;
}

// --- values ------------------------------------------------------------------

bool Reader::readValue() {
    // Fills the value on top of nodes_. A closing bracket, a separator or the end of the text is
    // no value and gives false.
    Token token;
    skipCommentTokens(token);
    if (collectComments_ && !commentsBefore_.empty()) {
        currentValue().setComment(commentsBefore_, commentBefore);
        commentsBefore_.clear();
    }
    bool successful = true;
    switch (token.type_) {
    case tokenObjectBegin:
        successful = readObject();
        break;
    case tokenArrayBegin:
        successful = readArray();
        break;
    case tokenNumber:
        successful = decodeNumber(token);
        break;
    case tokenString: {
        std::string decoded;
        successful = decodeString(token, decoded);
        // A string with a bad escape is dropped whole, and the value stays as it was.
        if (successful)
            currentValue() = Value(decoded);
        break;
    }
    case tokenTrue:
        currentValue() = Value(true);
        break;
    case tokenFalse:
        currentValue() = Value(false);
        break;
    case tokenNull:
        currentValue() = Value();
        break;
    default:
        successful = false;
        break;
    }
    if (successful && collectComments_) {
        // Set once the value is complete, so a comment behind an object's closing brace goes to
        // the object and not to its last member.
        lastValueEnd_ = current_;
        lastValue_ = &currentValue();
    }
    return successful;
}

namespace {
// Counts one level for as long as its scope lasts, so the many returns of readObject and readArray
// all restore the depth.
struct DepthGuard {
    explicit DepthGuard(int &depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    int &depth_;
};
} // namespace

bool Reader::readObject() {
    // Objects and arrays share this limit, which bounds the recursion and so the use of the stack.
    if (depth_ >= kMaxDepth)
        return false;
    const DepthGuard guard(depth_);
    // Replaces what the value held: under a repeated name the later object does not merge with the
    // earlier one.
    currentValue() = Value(objectValue);
    Token tokenName;
    std::string name;
    while (readToken(tokenName)) {
        bool initialTokenOk = true;
        while (tokenName.type_ == tokenComment && initialTokenOk)
            initialTokenOk = readToken(tokenName);
        if (!initialTokenOk)
            break;
        // The last name read decides: "{}" and, as devices have it, a comma after an
        // empty name before the brace.
        if (tokenName.type_ == tokenObjectEnd && name.empty())
            return true;
        // The brace in {"a":1,} also ends up here, because name still holds "a": the object counts
        // as broken, though the member stays in it.
        if (tokenName.type_ != tokenString)
            break;
        // decodeString appends, so the previous name has to go first.
        name.clear();
        if (!decodeString(tokenName, name))
            return recoverFromError(tokenObjectEnd);
        Token colon;
        if (!readToken(colon) || colon.type_ != tokenMemberSeparator)
            return recoverFromError(tokenObjectEnd);
        // operator[] adds an absent member, so an unchanged size means the name was there before.
        // Parsing goes on, and the later value is read into the same member.
        const unsigned members = currentValue().size();
        Value &member = currentValue()[name];
        if (currentValue().size() == members)
            duplicateMembers_ = true;
        nodes_.push_back(&member);
        const bool ok = readValue();
        // Popped before the result is judged, so the stack is balanced on the error path too.
        nodes_.pop_back();
        if (!ok)
            return recoverFromError(tokenObjectEnd);
        Token comma;
        if (!readToken(comma) || (comma.type_ != tokenObjectEnd && comma.type_ != tokenArraySeparator))
            return recoverFromError(tokenObjectEnd);
        if (comma.type_ == tokenObjectEnd)
            return true;
    }
    return recoverFromError(tokenObjectEnd);
}

bool Reader::readArray() {
    if (depth_ >= kMaxDepth)
        return false;
    const DepthGuard guard(depth_);
    currentValue() = Value(arrayValue);
    skipSpaces();
    // An empty array must be spotted before the loop, which adds an element before it reads one.
    if (current_ != end_ && *current_ == ']') {
        Token endArray;
        readToken(endArray);
        return true;
    }
    for (unsigned index = 0;; ++index) {
        // The element exists before its value is read. "[1,2" fails at the end of the text but
        // leaves 1 and 2 in the array.
        Value &element = currentValue()[index];
        nodes_.push_back(&element);
        const bool ok = readValue();
        nodes_.pop_back();
        if (!ok)
            return recoverFromError(tokenArrayEnd);
        Token token;
        if (!readToken(token) || (token.type_ != tokenArraySeparator && token.type_ != tokenArrayEnd))
            return recoverFromError(tokenArrayEnd);
        if (token.type_ == tokenArrayEnd)
            return true;
    }
}

// Skips to the next token of the given type or to the end, and returns false so that callers can
// pass it straight on. Strings go by as whole tokens, so a brace inside one does not stop the
// search. The enclosing object or array sees the false and recovers in turn, so one error fails
// the whole parse.
bool Reader::recoverFromError(TokenType skipUntilToken) {
    Token skip;
    for (;;) {
        readToken(skip); // every token moves on by at least one character
        if (skip.type_ == skipUntilToken || skip.type_ == tokenEndOfStream)
            break;
    }
    return false;
}

// --- decoding ----------------------------------------------------------------

bool Reader::decodeNumber(const Token &token) {
    // A point, an exponent or a sign past the first character makes the number a double.
    for (const char *p = token.start_; p != token.end_; ++p) {
        const char c = *p;
        if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && p != token.start_))
            return decodeDouble(token);
    }
    const bool negative = *token.start_ == '-';
    // A tenth of 2147483648 or of 4294967295, rounded down. Once value has reached it, another
    // digit could overflow, so the token is read as a double: 4294967289 is still an unsigned
    // integer, 4294967290 already a double.
    const unsigned threshold = negative ? 214748364u : 429496729u;
    unsigned value = 0;
    for (const char *p = token.start_ + (negative ? 1 : 0); p != token.end_; ++p) {
        if (value >= threshold)
            return decodeDouble(token);
        value = value * 10 + unsigned(*p - '0');
    }
    // A negative number has a value of at most 2147483639 here, so neither the cast nor the minus
    // overflows. A positive 3000000000 is too large for int and goes to makeUInt.
    if (negative)
        currentValue() = Value(-int(value));
    else if (value <= 0x7FFFFFFFu)
        currentValue() = Value(int(value));
    else
        currentValue() = Value::makeUInt(value);
    return true;
}

bool Reader::decodeDouble(const Token &token) {
    const size_t length = size_t(token.end_ - token.start_);
    char buffer[32];
    std::string longer;
    const char *text = buffer;
    // strtod needs a terminated text, while the token is a range inside the document. Up to 31
    // characters are copied to the stack buffer, longer tokens to a string.
    if (length < sizeof buffer) {
        std::memcpy(buffer, token.start_, length);
        buffer[length] = 0;
    } else {
        longer.assign(token.start_, token.end_);
        text = longer.c_str();
    }
    char *end = nullptr;
    const double value = toDouble(text, &end);
    // No number could be read at the front of the token, as with "-e".
    if (end == text)
        return false;
    currentValue() = Value(value);
    return true;
}

// Appends the text between the quotation marks, with its escapes resolved. The token must come
// from a successful readString, which ensures both marks. On false, decoded keeps the part done so
// far.
bool Reader::decodeString(const Token &token, std::string &decoded) {
    const char *current = token.start_ + 1; // past the opening quotation mark
    const char *end = token.end_ - 1;       // the closing one
    decoded.reserve(size_t(end - current));
    while (current < end) {
        const char c = *current;
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Bytes that are no UTF-8 are never kept as they came.
            current += AppendUtf8Character(current, end, decoded);
            continue;
        }
        ++current;
        if (c != '\\') {
            decoded += c;
            continue;
        }
        if (current == end)
            return false;
        switch (*current++) {
        case '"':
            decoded += '"';
            break;
        case '/':
            decoded += '/';
            break;
        case '\\':
            decoded += '\\';
            break;
        case 'b':
            decoded += '\b';
            break;
        case 'f':
            decoded += '\f';
            break;
        case 'n':
            decoded += '\n';
            break;
        case 'r':
            decoded += '\r';
            break;
        case 't':
            decoded += '\t';
            break;
        case 'u': {
            // hex4 reads four characters without checking, so they must lie before the closing
            // mark.
            if (end - current < 4)
                return false;
            int cp = hex4(current);
            if (cp < 0)
                return false;
            current += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A second escape needs six characters. D83D followed by DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600, one character of four bytes.
                const int low =
                    end - current >= 6 && current[0] == '\\' && current[1] == 'u' ? hex4(current + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    current += 6;
                } else {
                    // What follows is not consumed, so the loop decodes it on its own.
                    cp = 0xFFFD; // a lone high surrogate
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD; // a lone low surrogate
            }
            appendUtf8(decoded, unsigned(cp));
            break;
        }
        // An unknown escape fails the whole string.
        default:
            return false;
        }
    }
    return true;
}

} // namespace Json
