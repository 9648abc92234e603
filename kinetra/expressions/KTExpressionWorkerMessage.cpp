/*
 * Builds and decodes a flat record of bytes held in one string, data_. For sending, the
 * constructor leaves four bytes free, the put functions append after the kind, and framed() fills
 * in the length last. For reading, received() takes a body without those four bytes, and the
 * readers move read_ through it in the order the fields were put, since only objects carry a type.
 * The first read that does not fit sets broken_, which is never cleared, so a caller may read
 * several fields and check once.
 */
#include "kinetra/expressions/KTExpressionWorkerMessage.h"

#include <cstring>

namespace {
// Objects nest no deeper than the results a property takes; a deeper one is a broken message.
constexpr int kMostDepth = 64;
}  // namespace

KTExpressionWorkerMessage::KTExpressionWorkerMessage(Kind kind) : kind_(kind), data_(4, '\0') {
    data_.push_back(static_cast<char>(kind));
}

KTExpressionWorkerMessage KTExpressionWorkerMessage::received(std::string body) {
    KTExpressionWorkerMessage message(static_cast<Kind>(body.empty() ? 0 : static_cast<std::uint8_t>(body[0])));
    message.data_ = std::move(body);
    // Starts past the kind byte, which the constructor has already taken.
    message.read_ = 1;
    return message;
}

// The length counts the kind and the body but not itself: a Close with one count holds 4 + 1 + 4
// bytes and gets the length 5. Only for messages built here, since a received one has no room for
// the prefix and would have its first bytes overwritten.
const std::string& KTExpressionWorkerMessage::framed() {
    const std::uint32_t length = static_cast<std::uint32_t>(data_.size() - 4);
    std::memcpy(data_.data(), &length, 4);
    return data_;
}

void KTExpressionWorkerMessage::putByte(std::uint8_t value) { data_.push_back(static_cast<char>(value)); }
void KTExpressionWorkerMessage::putCount(std::uint32_t value) { data_.append(reinterpret_cast<char*>(&value), 4); }
void KTExpressionWorkerMessage::putNumber(double value) { data_.append(reinterpret_cast<char*>(&value), 8); }

void KTExpressionWorkerMessage::putBytes(std::string_view bytes) {
    putCount(static_cast<std::uint32_t>(bytes.size()));
    data_.append(bytes);
}

// Writes the kind, the script mark and then the payload, recursing into containers. object(int)
// reads the same layout, so the two must change together. A number takes 1 + 1 + 8 = 10 bytes, an
// array of two numbers 2 + 4 + 20 = 26.
void KTExpressionWorkerMessage::putObject(const KTObject& object) {
    putByte(static_cast<std::uint8_t>(object.kind()));
    putByte(object.isScriptValue() ? 1 : 0);
    switch (object.kind()) {
    case KTObject::Kind::Null:
    case KTObject::Kind::Undefined:
        break;
    case KTObject::Kind::Number:
        putNumber(object.number());
        break;
    case KTObject::Kind::String:
        putBytes(object.string());
        break;
    case KTObject::Kind::Array:
        putCount(static_cast<std::uint32_t>(object.array().size()));
        for (const KTObject& element : object.array()) putObject(element);
        break;
    case KTObject::Kind::Dictionary:
        putCount(static_cast<std::uint32_t>(object.dictionary().size()));
        for (const auto& [key, value] : object.dictionary()) {
            putBytes(key);
            putObject(value);
        }
        break;
    case KTObject::Kind::Point:
        putNumber(object.point().x);
        putNumber(object.point().y);
        break;
    case KTObject::Kind::Color: {
        const platform::Color c = object.color();
        for (double component : {c.red, c.green, c.blue, c.alpha}) putNumber(component);
        break;
    }
    }
}

bool KTExpressionWorkerMessage::take(void* out, std::size_t size) {
    // Compares with what is left instead of adding to read_, so that a huge size cannot wrap the
    // sum. A refused read leaves read_ and the output as they were.
    if (broken_ || data_.size() - read_ < size) {
        broken_ = true;
        return false;
    }
    std::memcpy(out, data_.data() + read_, size);
    read_ += size;
    return true;
}

std::optional<std::uint8_t> KTExpressionWorkerMessage::byte() {
    std::uint8_t value;
    return take(&value, 1) ? std::optional(value) : std::nullopt;
}

std::optional<std::uint32_t> KTExpressionWorkerMessage::count() {
    std::uint32_t value;
    return take(&value, 4) ? std::optional(value) : std::nullopt;
}

std::optional<double> KTExpressionWorkerMessage::number() {
    double value;
    return take(&value, 8) ? std::optional(value) : std::nullopt;
}

std::optional<std::string> KTExpressionWorkerMessage::bytes() {
    const std::optional<std::uint32_t> size = count();
    // The size is checked before anything is allocated: a string that claims 4 GB in a 20-byte
    // message just breaks it.
    if (!size || data_.size() - read_ < *size) {
        broken_ = true;
        return std::nullopt;
    }
    std::string out = data_.substr(read_, *size);
    read_ += *size;
    return out;
}

std::vector<std::string> KTExpressionWorkerMessage::logLines() {
    std::vector<std::string> lines;
    for (std::uint32_t i = 0, n = count().value_or(0); i < n && !broken_; ++i) {
        const std::optional<std::uint32_t> size = count();
        if (!size || data_.size() - read_ < *size) {
            broken_ = true;
            break;
        }
        // Lines past the bounds are skipped rather than refused, so that read_ still lands on the
        // field after them. Of 100 lines of 2000 bytes, 64 are kept at 1024 bytes each, while
        // read_ passes all 100.
        if (lines.size() < kMostLoggedLines) lines.push_back(data_.substr(read_, std::min<std::size_t>(*size, kMostLineBytes)));
        read_ += *size;
    }
    return lines;
}

std::optional<KTObject> KTExpressionWorkerMessage::object() { return object(0); }

std::optional<KTObject> KTExpressionWorkerMessage::object(int depth) {
    const std::optional<std::uint8_t> kind = byte();
    const std::optional<std::uint8_t> script = byte();
    // The outermost object has depth 0, so 65 levels pass and a 66th breaks the message. values_
    // runs on across all objects of the message, so many small ones reach the bound just as one
    // large one does.
    if (!kind || !script || depth > kMostDepth || ++values_ > kMostValues) {
        broken_ = true;
        return std::nullopt;
    }
    KTObject out;
    switch (static_cast<KTObject::Kind>(*kind)) {
    case KTObject::Kind::Null:
        break;
    case KTObject::Kind::Undefined:
        out = KTObject::undefined();
        break;
    case KTObject::Kind::Number:
        if (auto n = number()) out = KTObject(*n);
        break;
    case KTObject::Kind::String:
        if (auto s = bytes()) out = KTObject(std::move(*s));
        break;
    case KTObject::Kind::Array: {
        const std::optional<std::uint32_t> size = count();
        KTObject::Array array;
        // The count reserves nothing: if it claims more elements than were sent, the first missing
        // one sets broken_ and ends the loop.
        for (std::uint32_t i = 0; size && i < *size && !broken_; ++i)
            if (auto element = object(depth + 1)) array.push_back(std::move(*element));
        out = KTObject(std::move(array));
        break;
    }
    case KTObject::Kind::Dictionary: {
        const std::optional<std::uint32_t> size = count();
        KTObject::Dictionary dictionary;
        for (std::uint32_t i = 0; size && i < *size && !broken_; ++i) {
            std::optional<std::string> key = bytes();
            std::optional<KTObject> value = object(depth + 1);
            if (key && value) dictionary.emplace(std::move(*key), std::move(*value));
        }
        out = KTObject(std::move(dictionary));
        break;
    }
    case KTObject::Kind::Point: {
        // Separate initializers are evaluated in order, x first; as two arguments of one call, the
        // reads could happen in either order.
        const std::optional<double> x = number(), y = number();
        out = KTObject(platform::Point(x.value_or(0), y.value_or(0)));
        break;
    }
    case KTObject::Kind::Color: {
        double c[4] = {0, 0, 0, 0};
        for (double& component : c) component = number().value_or(0);
        out = KTObject(platform::Color(c[0], c[1], c[2], c[3]));
        break;
    }
    default:
        // The payload of an unknown kind has no known length, so nothing after it could be found.
        broken_ = true;
    }
    // Drops what was half built, along with the zeros that stood in for missing numbers. A failure
    // deep inside an array makes each enclosing object return nothing too.
    if (broken_) return std::nullopt;
    // Each element carries its own mark (an engine's value marks its elements too): this one alone is marked.
    return *script ? KTObject::scriptValueAlone(std::move(out)) : out;
}
