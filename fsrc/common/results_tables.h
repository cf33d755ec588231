// The results that ;Table=name keeps for MAKETABLE: engine.table<ResultsTableStore>().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rorode {

struct ResultsTable {
  struct Statistic {
    std::string name;
    double value = 0.0;
  };
  struct Row {
    std::string name;
    double estimate = 0.0;
    double standard_error = 0.0;
    int occurrence = 0;  // how many rows above it have the same name
  };

  std::string name;
  std::string model_label;
  std::vector<Statistic> statistics;  // up to three
  std::vector<Row> rows;
};

class ResultsTableStore {
 public:
  static constexpr std::size_t kCapacity = 50;

  // Replaces the table of that name, or else adds it, dropping the oldest if the store is full.
  // Names the row ONE "Constant" and counts the occurrences.
  void KeepResultsTable(ResultsTable table);

  void Remove(std::string_view name);

  const ResultsTable* Find(std::string_view name) const;
  // The oldest first.
  const std::vector<ResultsTable>& tables() const { return tables_; }

 private:
  std::vector<ResultsTable> tables_;
};

}  // namespace rorode
