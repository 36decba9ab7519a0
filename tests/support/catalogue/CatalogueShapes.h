#pragma once

#include "support/tds/ScriptedTdsData.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace Tarnwick::Testing {

// A catalogue view's column as SQL Server's reference gives it.
struct CatalogueColumnType {
    // Such as "nvarchar(128)", "int", "bit", "nvarchar(max)".
    QString Type;
    bool Nullable = true;
};

// The catalogue views and columns that the reader's texts use (data/dictionary.txt), and
// from them the wire shape of every result set the reader meets, as SQL Server sends it.
class CatalogueDictionary {
public:
    static const CatalogueDictionary& Shared();

    // "sys.tables", "name": the column's type, or none when the dictionary lacks it.
    std::optional<CatalogueColumnType> Find(const QString& view, const QString& column) const;
    // Every view the dictionary knows.
    QList<QString> Views() const;

    // The columns of the server query's result sets (0: the server, 1: its settings).
    std::vector<TdsColumn> ServerSet(int index) const;
    // The columns of result set `set` (1 to CatalogueSets) of the catalogue batch.
    std::vector<TdsColumn> CatalogSet(int set) const;

    static TdsColumn WireColumn(const QString& name, const CatalogueColumnType& type);

private:
    CatalogueDictionary();
    std::vector<TdsColumn> Shape(const std::vector<const char*>& specs) const;
    QHash<QString, CatalogueColumnType> columns_;
};

// Where the kit's data files are.
QString CatalogueDataFolder();

} // namespace Tarnwick::Testing
