#pragma once
// One value of a property list: an ordered dictionary, an array, a string,
// a 64-bit integer, a real, a bool, bytes or a date. Coded forms (an
// annotation, a project document) are built and read as these values; the
// file layer turns them into binary property lists and back.
//
// Reads are checked: the typed accessors give none (or nullptr) when the
// value is of another kind, and PlistReader turns that into a decoding error
// that names the key.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

class PlistValue {
public:
    enum class Kind { dict, array, string, integer, real, boolean, data, date };
    using Array = std::vector<PlistValue>;
    // Keys in insertion order (the order they are written in).
    using Dict = std::vector<std::pair<QString, PlistValue>>;

    PlistValue(); // an empty dictionary
    PlistValue(Dict d);
    PlistValue(Array a);
    PlistValue(QString s);
    PlistValue(const char* s);
    PlistValue(qint64 i);
    PlistValue(int i);
    PlistValue(double r);
    PlistValue(bool b);
    PlistValue(QByteArray d);
    PlistValue(QDateTime t);

    Kind kind() const;
    static QString kindName(Kind k);

    // Typed reads: none when the value is of another kind. A real also reads
    // from an integer value (property lists may write whole reals as such).
    std::optional<QString> string() const;
    std::optional<qint64> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    std::optional<QByteArray> data() const;
    std::optional<QDateTime> date() const;
    const Array* array() const;
    const Dict* dict() const;
    Array* array();
    Dict* dict();

    // Dictionary access; a value that is not a dictionary has no keys.
    const PlistValue* find(const QString& key) const;
    // Replaces the key's value, or appends the key when it is new. Turns a
    // value of another kind into a dictionary first.
    void insert(const QString& key, PlistValue value);

    bool operator==(const PlistValue& other) const;
    bool operator!=(const PlistValue& other) const { return !(*this == other); }

private:
    std::variant<Dict, Array, QString, qint64, double, bool, QByteArray, QDateTime> m_v;
};

// A coded form that cannot be read: a missing required key, a value of the
// wrong kind or a value the type does not accept. The message names the key.
class PlistDecodeError : public std::runtime_error {
public:
    explicit PlistDecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Checked reads from one dictionary of a coded form.
class PlistReader {
public:
    // Throws PlistDecodeError when the value is not a dictionary.
    explicit PlistReader(const PlistValue& value, QString context = {});

    bool has(const QString& key) const;
    // The key's value; throws when the key is missing.
    const PlistValue& required(const QString& key) const;

    // Required values of one kind; throw when missing or of another kind.
    QString string(const QString& key) const;
    qint64 integer(const QString& key) const;
    double real(const QString& key) const;
    bool boolean(const QString& key) const;
    QByteArray data(const QString& key) const;
    QDateTime date(const QString& key) const;
    const PlistValue::Array& array(const QString& key) const;

    // Optional values: none when the key is missing, an error when present
    // with another kind.
    std::optional<QString> optString(const QString& key) const;
    std::optional<qint64> optInteger(const QString& key) const;
    std::optional<double> optReal(const QString& key) const;
    std::optional<bool> optBoolean(const QString& key) const;
    std::optional<QByteArray> optData(const QString& key) const;
    std::optional<QDateTime> optDate(const QString& key) const;
    const PlistValue::Array* optArray(const QString& key) const;

    // An error about the key, for values of the right kind that are still
    // wrong (an unknown enum string, a bad id).
    [[noreturn]] void fail(const QString& key, const QString& why) const;

private:
    template <typename T>
    std::optional<T> typed(const QString& key, std::optional<T> (PlistValue::*get)() const, PlistValue::Kind k) const;
    [[noreturn]] void wrongKind(const QString& key, PlistValue::Kind expected) const;

    const PlistValue::Dict* m_dict;
    QString m_context;
};
