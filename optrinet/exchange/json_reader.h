#pragma once
// Reads a device's body into a tree. Lenient as devices need it: comments, any kind
// of top-level value, text after the first value, a member named twice (the last
// one counts). A failure keeps what was read before it; the reply readers that must
// judge a text ask whether it was read whole (exchange_al.h). Text that is not
// UTF-8 reads with U+FFFD in place of each broken character.
#include "exchange/json_value.h"

#include <string>
#include <vector>

namespace Json {

class Reader {
public:
    // Deeper documents fail: a device body of nothing but "[" must not exhaust the stack.
    static constexpr int kMaxDepth = 1000;

    // True when one value was read without error. A zero byte ends the text.
    bool parse(const std::string &document, Value &root, bool collectComments = true);
    // Whether the last parse met an object naming one member twice.
    bool duplicateMembers() const { return duplicateMembers_; }

private:
    enum TokenType {
        tokenEndOfStream = 0,
        tokenObjectBegin,
        tokenObjectEnd,
        tokenArrayBegin,
        tokenArrayEnd,
        tokenString,
        tokenNumber,
        tokenTrue,
        tokenFalse,
        tokenNull,
        tokenArraySeparator,
        tokenMemberSeparator,
        tokenComment,
        tokenError,
    };
    struct Token {
        TokenType type_ = tokenError;
        const char *start_ = nullptr;
        const char *end_ = nullptr;
    };

    bool readToken(Token &token);
    void skipSpaces();
    void skipCommentTokens(Token &token);
    bool match(const char *pattern, int length);
    bool readComment();
    bool readCStyleComment();
    bool readCppStyleComment();
    bool readString();
    void readNumber();
    bool readValue();
    bool readObject();
    bool readArray();
    bool decodeNumber(const Token &token);
    bool decodeDouble(const Token &token);
    bool decodeString(const Token &token, std::string &decoded);
    bool recoverFromError(TokenType skipUntilToken);
    void addComment(const char *begin, const char *end, CommentPlacement placement);
    Value &currentValue() { return *nodes_.back(); }

    std::vector<Value *> nodes_; // the root at the bottom, the value being read on top
    const char *begin_ = nullptr;
    const char *end_ = nullptr;
    const char *current_ = nullptr;
    const char *lastValueEnd_ = nullptr;
    Value *lastValue_ = nullptr;
    std::string commentsBefore_;
    bool collectComments_ = true;
    int depth_ = 0;
    bool duplicateMembers_ = false;
};

} // namespace Json
