#include "workspace/ComparisonList.h"

#include "core/Json.h"
#include "core/Text.h"
#include "sql/CloudSqlHosts.h"

namespace Tarnwick::SchemaCompare::Desktop {

namespace {

using Core::Json;
using Sql::SqlSignIn;
using Sql::SqlTarget;

[[noreturn]] void Unfit(const QString& where, const char* what)
{
    throw ComparisonListFormatException(QStringLiteral("The comparisons file does not fit its shape: %1 %2.")
                                            .arg(where, QString::fromUtf8(what)));
}

// The member, or none when it is missing or null.
const Json* Member(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The member checked for its type, or none when it is missing or null.
const Json* Typed(const Json& object, const char* name, const QString& where, bool (Json::*is)() const noexcept,
                  const char* what)
{
    const Json* value = Member(object, name);
    if (value && !(value->*is)())
        Unfit(where + QLatin1Char('.') + QLatin1String(name), what);
    return value;
}

std::optional<QString> Text(const Json& object, const char* name, const QString& where)
{
    const Json* value = Typed(object, name, where, &Json::is_string, "is not a text");
    return value ? std::optional<QString>(Core::JsonText::ToQString(*value)) : std::nullopt;
}

std::optional<bool> Flag(const Json& object, const char* name, const QString& where)
{
    const Json* value = Typed(object, name, where, &Json::is_boolean, "is not true or false");
    return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

void RequireObject(const Json& value, const QString& where)
{
    if (!value.is_object())
        Unfit(where, "is not an object");
}

constexpr SqlSignIn SignIns[] = {SqlSignIn::Entra, SqlSignIn::Windows, SqlSignIn::SqlLogin};

SqlSignIn ReadSignIn(const Json& side, const QString& where)
{
    const Json* value = Member(side, "signIn");
    if (!value)
        return SqlSignIn::Entra;
    if (value->is_string()) {
        const QString name = Core::JsonText::ToQString(*value);
        for (SqlSignIn signIn : SignIns)
            if (Sql::ToString(signIn) == name)
                return signIn;
    } else if (value->is_number_integer()) {
        const auto number = value->get<qint64>();
        for (SqlSignIn signIn : SignIns)
            if (static_cast<qint64>(signIn) == number)
                return signIn;
    }
    Unfit(where + QStringLiteral(".signIn"), "is not a sign-in");
}

// None when the side is missing or has a blank server or database.
std::optional<SqlTarget> ReadSide(const Json& entry, const char* name, const QString& entryPath)
{
    const Json* side = Member(entry, name);
    if (!side)
        return std::nullopt;
    const QString where = entryPath + QLatin1Char('.') + QLatin1String(name);
    RequireObject(*side, where);
    SqlTarget target;
    const std::optional<QString> server = Text(*side, "server", where);
    const std::optional<QString> database = Text(*side, "database", where);
    target.SignIn = ReadSignIn(*side, where);
    target.TrustServerCertificate = Flag(*side, "trustServerCertificate", where).value_or(false);
    target.UserName = Text(*side, "userName", where);
    if (Core::IsNullOrWhiteSpace(server) || Core::IsNullOrWhiteSpace(database))
        return std::nullopt;
    target.Server = *server;
    target.Database = *database;
    // Whatever the file says, an Entra token or a cloud host keeps its certificate checked.
    return Sql::CloudSqlHosts::WithCheckedCertificate(std::move(target));
}

OptionMap ReadOptions(const Json& entry, const QString& entryPath)
{
    const Json* options = Member(entry, "options");
    if (!options)
        return {};
    const QString where = entryPath + QStringLiteral(".options");
    RequireObject(*options, where);
    QList<OptionMap::Entry> entries;
    for (const auto& [key, value] : options->items()) {
        if (!value.is_boolean())
            Unfit(where + QLatin1Char('.') + QString::fromStdString(key), "is not true or false");
        entries.append({QString::fromStdString(key), value.get<bool>()});
    }
    return OptionMap(entries);
}

// A null pattern stands for nothing and is left out.
Core::SharedList<QString> ReadPatterns(const Json& entry, const char* name, const QString& entryPath)
{
    const Json* patterns = Member(entry, name);
    if (!patterns)
        return {};
    const QString where = entryPath + QLatin1Char('.') + QLatin1String(name);
    if (!patterns->is_array())
        Unfit(where, "is not a list");
    QList<QString> list;
    for (const Json& pattern : *patterns) {
        if (pattern.is_null())
            continue;
        if (!pattern.is_string())
            Unfit(where, "holds something other than texts");
        list.append(Core::JsonText::ToQString(pattern));
    }
    return Core::SharedList<QString>(std::move(list));
}

std::optional<SavedComparison> ReadComparison(const Json& entry, const QString& where)
{
    RequireObject(entry, where);
    std::optional<SqlTarget> source = ReadSide(entry, "source", where);
    std::optional<SqlTarget> target = ReadSide(entry, "target", where);
    OptionMap options = ReadOptions(entry, where);
    Core::SharedList<QString> include = ReadPatterns(entry, "include", where);
    Core::SharedList<QString> exclude = ReadPatterns(entry, "exclude", where);
    if (!source || !target)
        return std::nullopt;
    SavedComparison comparison(std::move(*source), std::move(*target));
    comparison.Options = std::move(options);
    comparison.Include = std::move(include);
    comparison.Exclude = std::move(exclude);
    return comparison;
}

DeployDefaults ReadDeploy(const Json& deploy)
{
    const QString where = QStringLiteral("deploy");
    RequireObject(deploy, where);
    // A flag left out of a hand-edited file keeps the default the window offers.
    DeployDefaults defaults;
    defaults.BackUp = Flag(deploy, "backUp", where).value_or(defaults.BackUp);
    defaults.CompareAfter = Flag(deploy, "compareAfter", where).value_or(defaults.CompareAfter);
    defaults.KeepScript = Flag(deploy, "keepScript", where).value_or(defaults.KeepScript);
    defaults.ScriptFolder = Text(deploy, "scriptFolder", where);
    return defaults;
}

Json WriteSide(const SqlTarget& target)
{
    Json side = Json::object();
    side["server"] = target.Server;
    side["database"] = target.Database;
    side["signIn"] = Sql::ToString(target.SignIn);
    side["trustServerCertificate"] = target.TrustServerCertificate;
    side["userName"] = target.UserName;
    return side;
}

Json WritePatterns(const Core::SharedList<QString>& patterns)
{
    Json list = Json::array();
    for (const QString& pattern : patterns)
        list.push_back(Core::JsonText::From(pattern));
    return list;
}

} // namespace

std::optional<ComparisonList> ComparisonListJson::Read(const QByteArray& utf8)
{
    const std::optional<Json> parsed = Core::JsonText::TryParse(utf8);
    if (!parsed)
        throw ComparisonListFormatException(QStringLiteral("The comparisons file is not valid JSON."));
    const Json& root = *parsed;
    if (root.is_null())
        return std::nullopt;
    RequireObject(root, QStringLiteral("the file"));

    ComparisonList list;
    if (const Json* deploy = Member(root, "deploy"))
        list.Deploy = ReadDeploy(*deploy);
    if (const Json* comparisons = Member(root, "comparisons")) {
        if (!comparisons->is_array())
            Unfit(QStringLiteral("comparisons"), "is not a list");
        QList<SavedComparison> kept;
        for (std::size_t i = 0; i < comparisons->size(); ++i) {
            const Json& entry = (*comparisons)[i];
            if (entry.is_null())
                continue;
            if (std::optional<SavedComparison> comparison =
                    ReadComparison(entry, QStringLiteral("comparisons[%1]").arg(i)))
                kept.append(std::move(*comparison));
        }
        list.Comparisons = Core::SharedList<SavedComparison>(std::move(kept));
    }
    return list;
}

QByteArray ComparisonListJson::Write(const ComparisonList& list)
{
    Json comparisons = Json::array();
    for (const SavedComparison& comparison : list.Comparisons) {
        Json entry = Json::object();
        entry["source"] = WriteSide(comparison.Source);
        entry["target"] = WriteSide(comparison.Target);
        Json options = Json::object();
        for (const auto& [key, value] : comparison.Options)
            options[key.toStdString()] = value;
        entry["options"] = std::move(options);
        entry["include"] = WritePatterns(comparison.Include);
        entry["exclude"] = WritePatterns(comparison.Exclude);
        comparisons.push_back(std::move(entry));
    }
    Json root = Json::object();
    root["comparisons"] = std::move(comparisons);
    if (list.Deploy) {
        Json deploy = Json::object();
        deploy["backUp"] = list.Deploy->BackUp;
        deploy["compareAfter"] = list.Deploy->CompareAfter;
        deploy["keepScript"] = list.Deploy->KeepScript;
        deploy["scriptFolder"] = list.Deploy->ScriptFolder;
        root["deploy"] = std::move(deploy);
    } else {
        root["deploy"] = nullptr;
    }
    return Core::JsonText::Dump(root);
}

} // namespace Tarnwick::SchemaCompare::Desktop
