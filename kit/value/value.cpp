/*
 * Converts Value to and from JSON, and implements ValueMap and Value hashing. Writing builds an
 * ordered nlohmann tree recursively and dumps it. Reading drives nlohmann's SAX parser into
 * ValueBuilder, which assembles values on its own stack and stops once nesting passes
 * maxValueNesting. ValueMap keeps its entries in a vector, in insertion order; from kIndexedFrom
 * entries on, a QHash from key to position + 1 must stay in step with that vector through every
 * insert and remove.
 */
#include "value.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <limits>

namespace velmora {

using Json = nlohmann::ordered_json;

namespace {

// Returned by reference from ValueMap::operator[] for a missing key; its static lifetime keeps
// that reference valid.
const Value kNull;

Json toJsonTree(const Value& value);

// JSON member names must be strings. A text key is used as is; any other key is spelled as its
// compact JSON, so the integer key 5 becomes the name "5".
std::string jsonKey(const Value& key)
{
    if (auto text = key.text())
        return text->toStdString();
    return key.toJson().toStdString();
}

Json toJsonTree(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return nullptr;
    case Value::Kind::Bool:
        return value.toBool();
    case Value::Kind::Int:
        return value.toInt();
    case Value::Kind::Double:
        return value.toDouble();
    case Value::Kind::Text:
        return value.toText().toStdString();
    case Value::Kind::Bytes: {
        Json array = Json::array();
        // The cast keeps bytes above 127 from turning negative, so each byte is written as a
        // number from 0 to 255.
        for (char byte : *value.bytes())
            array.push_back(static_cast<unsigned char>(byte));
        return array;
    }
    case Value::Kind::IntList:
        return Json(std::vector<qint64>(value.intList()->begin(), value.intList()->end()));
    case Value::Kind::DoubleList:
        return Json(std::vector<double>(value.doubleList()->begin(), value.doubleList()->end()));
    case Value::Kind::BoolList: {
        Json array = Json::array();
        for (bool b : *value.boolList())
            array.push_back(b);
        return array;
    }
    case Value::Kind::TextList: {
        Json array = Json::array();
        for (const QString& text : *value.textList())
            array.push_back(text.toStdString());
        return array;
    }
    case Value::Kind::List: {
        Json array = Json::array();
        for (const Value& element : *value.list())
            array.push_back(toJsonTree(element));
        return array;
    }
    case Value::Kind::Map: {
        // Appended, not looked up: the map's keys are already unique, and a lookup per member
        // would make large objects quadratic.
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(size_t(value.map()->size()));
        for (const auto& [key, element] : *value.map())
            members.emplace_back(jsonKey(key), toJsonTree(element));
        return object;
    }
    }
    return nullptr;
}

// Builds values straight from the parser's events with a stack of its own: no JSON tree in
// between (whose ordered objects insert in quadratic time) and no recursion, whatever the input.
class ValueBuilder {
public:
    using Json = nlohmann::json;

    std::optional<Value> result;
    bool tooDeep = false;
    QString error;

    bool null() { return add(Value()); }
    bool boolean(bool b) { return add(b); }
    bool number_integer(Json::number_integer_t n) { return add(qint64(n)); }
    // Integers beyond the qint64 range become doubles, so 2^64 - 1 is read as about 1.8e19.
    bool number_unsigned(Json::number_unsigned_t n)
    {
        if (n <= Json::number_unsigned_t(std::numeric_limits<qint64>::max()))
            return add(qint64(n));
        return add(double(n));
    }
    bool number_float(Json::number_float_t d, const Json::string_t&) { return add(d); }
    bool string(Json::string_t& s) { return add(QString::fromStdString(s)); }
    bool binary(Json::binary_t&) { return add(Value()); }  // never produced by the JSON reader

    bool start_object(std::size_t) { return open(Frame{ValueMap(), {}, true, {}}); }
    bool key(Json::string_t& k)
    {
        // The key waits in the innermost frame until its value arrives. ValueMap::insert then
        // gives a repeated key its first place and its last value.
        open_.back().key = QString::fromStdString(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Frame{{}, ValueList(), false, {}}); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        // Returning false stops the parse, and fromJson takes this message as its reason.
        error = QString::fromUtf8(e.what());
        return false;
    }

private:
    struct Frame {
        ValueMap map;
        ValueList list;
        bool isMap;
        QString key;
    };

    // The depth the next value would have; the outermost is at 0.
    bool fits()
    {
        // With 128 frames open, a value or a new container still fits at depth 128. Anything
        // inside that container sees 129 frames and fails, so an empty container at depth 128 is
        // the deepest input accepted.
        if (qsizetype(open_.size()) <= maxValueNesting)
            return true;
        tooDeep = true;
        error = QStringLiteral("arrays or objects nested deeper than %1 levels").arg(maxValueNesting);
        return false;
    }

    bool add(Value value)
    {
        if (!fits())
            return false;
        if (open_.empty()) {
            result = std::move(value);
            return true;
        }
        Frame& top = open_.back();
        if (top.isMap)
            top.map.insert(Value(std::move(top.key)), std::move(value));
        else
            top.list.push_back(std::move(value));
        return true;
    }

    bool open(Frame frame)
    {
        if (!fits())
            return false;
        open_.push_back(std::move(frame));
        return true;
    }

    bool close()
    {
        // Popping first lets add() see the parent frame and the parent's depth; the finished
        // container is then added like any scalar.
        Frame frame = std::move(open_.back());
        open_.pop_back();
        return add(frame.isMap ? Value(std::move(frame.map)) : Value(std::move(frame.list)));
    }

    std::vector<Frame> open_;
};

}  // namespace

size_t qHash(const Value& key, size_t seed)
{
    // Lets QHash take Value keys by folding its seed into Value::hash, which is already seeded per
    // process.
    return seed ^ key.hash();
}

class ValueMap::Index {
public:
    // Position + 1 of each key, so a fresh slot (0) tells a new key in one lookup. QHash keeps
    // its entries close together: on a million keys it is several times faster than node maps.
    QHash<Value, qsizetype> positions;
};

namespace {

// Below this many entries a search in order is cheaper than keeping an index.
constexpr size_t kIndexedFrom = 16;

}  // namespace

ValueMap::ValueMap() = default;
ValueMap::~ValueMap() = default;
ValueMap::ValueMap(ValueMap&& other) noexcept = default;
ValueMap& ValueMap::operator=(ValueMap&& other) noexcept = default;

ValueMap::ValueMap(const ValueMap& other) : entries_(other.entries_)
{
    // A unique_ptr cannot be copied, so the copy builds its own index over the copied entries, and
    // only when the source had one.
    if (other.index_)
        rebuildIndex();
}

ValueMap& ValueMap::operator=(const ValueMap& other)
{
    if (this != &other) {
        entries_ = other.entries_;
        // The old index is dropped first, so no position from this map's former entries survives
        // the assignment.
        index_.reset();
        if (other.index_)
            rebuildIndex();
    }
    return *this;
}

ValueMap::ValueMap(std::initializer_list<std::pair<QString, Value>> entries)
{
    // Goes through insert, so a repeated key keeps its first position and its last value, and a
    // list of 16 or more entries gets an index.
    for (const auto& [key, value] : entries)
        insert(key, value);
}

void ValueMap::rebuildIndex()
{
    index_ = std::make_unique<Index>();
    index_->positions.reserve(qsizetype(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i)
        index_->positions.insert(entries_[i].first, qsizetype(i) + 1);
}

qsizetype ValueMap::position(const Value& key) const
{
    if (index_)
        return index_->positions.value(key) - 1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key)
            return qsizetype(i);
    return -1;
}

void ValueMap::insert(Value key, Value value)
{
    if (index_) {
        // operator[] adds a zero slot for a new key, so a single hash lookup decides between
        // replacing and appending.
        qsizetype& slot = index_->positions[key];
        if (slot > 0) {
            entries_[size_t(slot - 1)].second = std::move(value);
        } else {
            slot = qsizetype(entries_.size()) + 1;
            entries_.emplace_back(std::move(key), std::move(value));
        }
        return;
    }
    if (const qsizetype at = position(key); at >= 0) {
        entries_[size_t(at)].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // Appending the 16th key indexes all 16 entries; from then on the indexed branch handles every
    // insert.
    if (entries_.size() >= kIndexedFrom)
        rebuildIndex();
}

void ValueMap::insert(const QString& key, Value value)
{
    insert(Value(key), std::move(value));
}

void ValueMap::reserve(qsizetype count)
{
    entries_.reserve(size_t(count));
}

bool ValueMap::remove(const QString& key)
{
    const qsizetype at = position(Value(key));
    if (at < 0)
        return false;
    // Erasing shifts every later entry down one place, so the stored positions go stale and the
    // whole index is rebuilt, at linear cost per removal.
    entries_.erase(entries_.begin() + at);
    if (index_)
        rebuildIndex();
    return true;
}

const Value* ValueMap::find(const Value& key) const
{
    const qsizetype at = position(key);
    return at < 0 ? nullptr : &entries_[size_t(at)].second;
}

const Value* ValueMap::find(QStringView key) const
{
    // An indexed lookup needs a Value to hash. Without an index, text keys are compared in place
    // and keys of other kinds are skipped.
    if (index_)
        return find(Value(key.toString()));
    for (const Entry& entry : entries_)
        if (const QString* text = std::get_if<QString>(&entry.first.data_); text && *text == key)
            return &entry.second;
    return nullptr;
}

const Value& ValueMap::operator[](QStringView key) const
{
    const Value* value = find(key);
    return value ? *value : kNull;
}

bool ValueMap::operator==(const ValueMap& other) const
{
    // Entries are compared in order, so maps holding the same keys in different orders are
    // unequal.
    return entries_ == other.entries_;
}

bool Value::toBool() const
{
    const bool* b = std::get_if<bool>(&data_);
    return b && *b;
}

qint64 Value::toInt() const
{
    const qint64* i = std::get_if<qint64>(&data_);
    return i ? *i : 0;
}

double Value::toDouble() const
{
    if (const double* d = std::get_if<double>(&data_))
        return *d;
    // Integers widen, so Int 3 reads as 3.0.
    if (const qint64* i = std::get_if<qint64>(&data_))
        return double(*i);
    return 0.0;
}

QString Value::toText() const
{
    const QString* s = std::get_if<QString>(&data_);
    return s ? *s : QString();
}

std::optional<QString> Value::text() const
{
    if (const QString* s = std::get_if<QString>(&data_))
        return *s;
    return std::nullopt;
}

std::optional<qint64> Value::integer() const
{
    if (const qint64* i = std::get_if<qint64>(&data_))
        return *i;
    return std::nullopt;
}

std::optional<Value> Value::fromJson(const QByteArray& json, QString* error)
{
    JsonError failure;
    std::optional<Value> value = fromJson(json, failure);
    if (!value && error)
        *error = failure.reason;
    return value;
}

std::optional<Value> Value::fromJson(const QByteArray& json, JsonError& error)
{
    ValueBuilder builder;
    const bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &builder);
    if (parsed && builder.result)
        return std::move(builder.result);
    // tooDeep tells a nesting failure apart from malformed text; both make sax_parse return false.
    error.kind = builder.tooDeep ? JsonError::Kind::TooDeep : JsonError::Kind::Malformed;
    error.reason = builder.error.isEmpty() ? QStringLiteral("not valid JSON") : builder.error;
    return std::nullopt;
}

QByteArray Value::toJson(bool pretty) const
{
    // An indent of -1 writes compact JSON on one line. The replace handler substitutes U+FFFD for
    // invalid UTF-8 instead of throwing.
    const std::string text =
        toJsonTree(*this).dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

QString Value::toDebugString() const
{
    return QString::fromUtf8(toJson());
}

namespace {

std::size_t combine(std::size_t seed, std::size_t hash)
{
    // The shifted seed makes the result depend on element order, which matches the ordered
    // equality of lists and maps.
    return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// 0.0 and -0.0 are equal, so they must hash alike.
std::size_t hashOf(double d, std::size_t seed)
{
    return d == 0.0 ? ::qHash(0.0, seed) : ::qHash(d, seed);
}

template <typename List, typename HashOne>
std::size_t hashAll(std::size_t seed, const List& list, HashOne hashOne)
{
    for (const auto& element : list)
        seed = combine(seed, hashOne(element));
    return seed;
}

}  // namespace

std::size_t Value::hash() const
{
    // The kind is mixed in first, so an empty list and an empty map, which hash to just this seed,
    // still differ.
    const std::size_t seed = combine(QHashSeed::globalSeed(), std::size_t(kind()));
    switch (kind()) {
    case Kind::Null:
        return seed;
    case Kind::Bool:
        return combine(seed, toBool() ? 1 : 0);
    case Kind::Int:
        return ::qHash(toInt(), seed);
    case Kind::Double:
        return hashOf(toDouble(), seed);
    case Kind::Text:
        return ::qHash(std::get<QString>(data_), seed);
    case Kind::Bytes:
        return ::qHash(*bytes(), seed);
    case Kind::IntList:
        return hashAll(seed, *intList(), [seed](qint64 i) { return ::qHash(i, seed); });
    case Kind::DoubleList:
        return hashAll(seed, *doubleList(), [seed](double d) { return hashOf(d, seed); });
    case Kind::BoolList:
        return hashAll(seed, *boolList(), [](bool b) { return std::size_t(b ? 1 : 2); });
    case Kind::TextList:
        return hashAll(seed, *textList(), [seed](const QString& s) { return ::qHash(s, seed); });
    case Kind::List:
        // Recurses once per nesting level; values read by fromJson stay within maxValueNesting.
        return hashAll(seed, *list(), [](const Value& v) { return v.hash(); });
    case Kind::Map:
        // Each entry hashes its key and value together, and entries combine in order, consistent
        // with ValueMap equality.
        return hashAll(seed, *map(), [](const ValueMap::Entry& e) { return combine(e.first.hash(), e.second.hash()); });
    }
    return seed;
}

}  // namespace velmora
