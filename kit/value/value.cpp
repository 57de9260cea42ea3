#include "value.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmora {

using Json = nlohmann::ordered_json;

namespace {

const Value kNull;

Json toJsonTree(const Value& value);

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
        Json object = Json::object();
        for (const auto& [key, element] : *value.map())
            object[jsonKey(key)] = toJsonTree(element);
        return object;
    }
    }
    return nullptr;
}

Value fromJsonTree(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return qint64(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(number);
        return double(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(json.get_ref<const std::string&>());
    case Json::value_t::array: {
        ValueList list;
        list.reserve(json.size());
        for (const Json& element : json)
            list.push_back(fromJsonTree(element));
        return list;
    }
    case Json::value_t::object: {
        ValueMap map;
        for (const auto& [key, element] : json.items())
            map.insert(Value(QString::fromStdString(key)), fromJsonTree(element));
        return map;
    }
    default:
        return {};
    }
}

}  // namespace

ValueMap::ValueMap(std::initializer_list<std::pair<QString, Value>> entries)
{
    for (const auto& [key, value] : entries)
        insert(key, value);
}

void ValueMap::insert(Value key, Value value)
{
    for (Entry& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

void ValueMap::insert(const QString& key, Value value)
{
    insert(Value(key), std::move(value));
}

bool ValueMap::remove(const QString& key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first.isText() && it->first.toText() == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

const Value* ValueMap::find(const Value& key) const
{
    for (const Entry& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

const Value* ValueMap::find(QStringView key) const
{
    for (const Entry& entry : entries_)
        if (const auto* text = entry.first.isText() ? &entry.first : nullptr; text && text->toText() == key)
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
    Json tree = Json::parse(json.begin(), json.end(), nullptr, false);
    if (tree.is_discarded()) {
        if (error)
            *error = QStringLiteral("not valid JSON");
        return std::nullopt;
    }
    return fromJsonTree(tree);
}

QByteArray Value::toJson(bool pretty) const
{
    const std::string text =
        toJsonTree(*this).dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

QString Value::toDebugString() const
{
    return QString::fromUtf8(toJson());
}

}  // namespace velmora
