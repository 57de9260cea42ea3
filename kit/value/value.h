#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "value_nesting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

class Value;

// Insertion-ordered map: stored bytes and channel messages depend on the order of its entries,
// so it never sorts. Keys are values (texts in practice). Small maps are searched in order; past
// a few entries a hash index keeps inserting and finding constant-time, so building a map of a
// million keys from outside input stays linear.
class ValueMap {
public:
    using Entry = std::pair<Value, Value>;

    ValueMap();
    ValueMap(std::initializer_list<std::pair<QString, Value>> entries);
    ValueMap(const ValueMap& other);
    ValueMap(ValueMap&& other) noexcept;
    ValueMap& operator=(const ValueMap& other);
    ValueMap& operator=(ValueMap&& other) noexcept;
    ~ValueMap();

    // Replaces the value of an existing key in place, or appends a new entry.
    void insert(Value key, Value value);
    void insert(const QString& key, Value value);
    bool remove(const QString& key);
    // Room for `count` entries; a hint only.
    void reserve(qsizetype count);

    const Value* find(const Value& key) const;
    const Value* find(QStringView key) const;
    bool contains(QStringView key) const { return find(key) != nullptr; }
    // The value under a text key, or null when there is none.
    const Value& operator[](QStringView key) const;

    // Defined below Value: clang instantiates these eagerly and needs Value complete.
    qsizetype size() const;
    bool isEmpty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    bool operator==(const ValueMap& other) const;

private:
    class Index;
    // Position of the entry with this key, or -1.
    qsizetype position(const Value& key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;  // only once the map has grown past a few entries
};

using ValueList = std::vector<Value>;

// The one value type of the method codec, the history store's value encoding and JSON.
class Value {
public:
    enum class Kind { Null, Bool, Int, Double, Text, Bytes, IntList, DoubleList, BoolList, TextList, List, Map };

    struct JsonError {
        enum class Kind { Malformed, TooDeep };
        Kind kind = Kind::Malformed;
        QString reason;
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(qint64(i)) {}
    Value(qint64 i) : data_(i) {}
    Value(double d) : data_(d) {}
    Value(QString s) : data_(std::move(s)) {}
    Value(const char* utf8) : data_(QString::fromUtf8(utf8)) {}
    Value(QByteArray bytes) : data_(std::move(bytes)) {}
    Value(QList<qint64> ints) : data_(std::move(ints)) {}
    Value(QList<double> doubles) : data_(std::move(doubles)) {}
    Value(QList<bool> bools) : data_(std::move(bools)) {}
    Value(QStringList texts) : data_(std::move(texts)) {}
    Value(ValueList list) : data_(std::move(list)) {}
    Value(ValueMap map) : data_(std::move(map)) {}

    Kind kind() const { return Kind(data_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isText() const { return kind() == Kind::Text; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    // Typed access; each asserts nothing and returns a default when the kind differs.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    QString toText() const;
    std::optional<QString> text() const;  // present only for a text
    std::optional<qint64> integer() const;  // present only for an integer

    const QByteArray* bytes() const { return std::get_if<QByteArray>(&data_); }
    const QList<qint64>* intList() const { return std::get_if<QList<qint64>>(&data_); }
    const QList<double>* doubleList() const { return std::get_if<QList<double>>(&data_); }
    const QList<bool>* boolList() const { return std::get_if<QList<bool>>(&data_); }
    const QStringList* textList() const { return std::get_if<QStringList>(&data_); }
    const ValueList* list() const { return std::get_if<ValueList>(&data_); }
    ValueList* list() { return std::get_if<ValueList>(&data_); }
    const ValueMap* map() const { return std::get_if<ValueMap>(&data_); }
    ValueMap* map() { return std::get_if<ValueMap>(&data_); }

    bool operator==(const Value& other) const { return data_ == other.data_; }

    // JSON: objects keep their member order (a repeated member keeps its first place and its last
    // value); integers and reals stay apart. Typed lists become arrays. fromJson fails (nullopt,
    // with the reason) on malformed text and on arrays or objects nested deeper than
    // maxValueNesting (the outermost value at depth 0), which the codecs could not carry; deeper
    // input is never built, so nothing later recurses over it.
    static std::optional<Value> fromJson(const QByteArray& json, QString* error = nullptr);
    static std::optional<Value> fromJson(const QByteArray& json, JsonError& error);
    QByteArray toJson(bool pretty = false) const;

    // A readable one-line form for diagnostics (JSON, with non-JSON kinds spelled out).
    QString toDebugString() const;

    // Equal values hash alike (0.0 and -0.0 included), seeded per process.
    std::size_t hash() const;

private:
    friend class ValueMap;  // reads text keys in place
    std::variant<std::monostate, bool, qint64, double, QString, QByteArray, QList<qint64>, QList<double>,
                 QList<bool>, QStringList, ValueList, ValueMap>
        data_;
};

inline qsizetype ValueMap::size() const { return qsizetype(entries_.size()); }
inline bool ValueMap::isEmpty() const { return entries_.empty(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const { return entries_.begin(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const { return entries_.end(); }

}  // namespace velmora
