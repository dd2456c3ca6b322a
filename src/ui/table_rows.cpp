// The quote table's rows: for now one plain label per row.
#include "ui/central_views.h"

namespace trelvo {

void quote_table_rows(QueryApp&, const ColumnWidths&, const std::vector<TableRow>& rows,
                      std::string_view, std::optional<size_t>, const Palette&, float, kit::Color,
                      bool, std::string&) {
    for (const TableRow& row : rows) kit::label(row.line->name);
}

}  // namespace trelvo
