/*
 * Assigns each observation of the sample to a cluster and each cluster to a stratum, with a
 * population factor for each stratum. Fixed sizes are checked first, then the sample is cut into
 * runs. With a cluster variable alone, runs that share an identifier are joined; in the other
 * cases, or when no identifier comes back, the runs themselves are the clusters, are nested in
 * strata, and have their numbers stored as variables. Numbers start at 0 in the layouts and at 1
 * in the stored variables and messages.
 */
#include "estimation/clusters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/options/general_options.h"
#include "common/output.h"
#include "common/sample.h"

namespace rorode {
namespace {

// The message that reports this limit spells out the number, so the two must change together.
constexpr size_t kMaxScatteredClusters = 50'000;

ClusterDefinition DefinitionOf(Engine& engine, const Grouping& grouping) {
  return {grouping.size, grouping.variable ? engine.data().name(*grouping.variable) : ""};
}

SharedColumn GatherIdentifiers(Engine& engine, VariableId variable) {
  SharedColumn identifiers = GatherTerm(engine, variable);
  const MissingValue missing = engine.data().missing();
  // A missing value would otherwise be taken as an identifier.
  if (std::ranges::any_of(identifiers, [&](double id) { return missing.Matches(id); })) {
    Fail(engine, Message::SurveyDesignFault, "Missing value(s) found for stratum or cluster ID.");
  }
  return identifiers;
}

GroupLayout RunsOf(Engine& engine, const Grouping& grouping) {
  const size_t n = engine.sample().size();
  if (grouping.variable) return GroupLayout::OfRuns(GatherIdentifiers(engine, *grouping.variable));
  // Without a variable or a size the whole sample is one group, which is how an absent ;Stratum=
  // becomes a single stratum.
  return GroupLayout::Balanced(n, grouping.size > 0 ? grouping.size : n);
}

void CheckFixedSizes(Engine& engine, size_t cluster_size, size_t stratum_size) {
  const size_t n = engine.sample().size();
  // A size of 0 means that none was fixed. With 100 observations, clusters of 5 in strata of 20
  // pass; clusters of 10 in strata of 25 divide the sample but fail the last test, since a cluster
  // would lie across two strata.
  if (cluster_size > 0 && n % cluster_size != 0) {
    Fail(engine, Message::SurveyDesignFault,
         "Sample is not an even multiple of fixed cluster size.");
  }
  if (stratum_size > 0 && n % stratum_size != 0) {
    Fail(engine, Message::SurveyDesignFault,
         "Sample is not an even multiple of fixed stratum size.");
  }
  if (cluster_size > 0 && stratum_size % cluster_size != 0) {
    Fail(engine, Message::SurveyDesignFault,
         "Fixed stratum size not a multiple of fixed cluster size.");
  }
}

// Joins the runs that share an identifier. Nothing if no identifier comes back.
std::optional<ClusterLayout> ScatteredClusters(Engine& engine, const GroupLayout& runs,
                                               VectorView identifiers) {
  // One stratum, with a factor of 1 for no population correction.
  ClusterLayout layout{.population_factors = {1.0}};
  std::map<double, size_t> numbers;
  for (size_t run = 0; run < runs.size(); ++run) {
    // A new identifier takes the count of those seen so far as its number; a known one keeps its
    // own. Identifiers 7, 7, 3, 7 make three runs but two clusters, and the observations get 0, 0,
    // 1, 0.
    const auto entry = numbers.try_emplace(identifiers[runs[run].begin], numbers.size()).first;
    // Growing the vector to the end of the run fills just that run's observations, which needs the
    // runs in order and without gaps.
    layout.cluster_of_observation.resize(runs[run].end, entry->second);
  }
  // As many identifiers as runs means that none came back. The limit below therefore applies only
  // to scattered clusters.
  if (numbers.size() == runs.size()) return std::nullopt;
  if (numbers.size() > kMaxScatteredClusters) {
    Fail(engine, Message::SurveyDesignFault,
         "Upper limit of 50,000 non contiguous clusters exceeded.");
  }
  // New elements are zero, which puts each cluster in the one stratum.
  layout.stratum_of_cluster.resize(numbers.size());
  return layout;
}

void KeepNumbers(Engine& engine, std::string_view name, const GroupLayout& groups) {
  // A variable that already has this name is reused, and its values in the sample are replaced.
  const std::optional<VariableId> variable = FindOrAddVariable(engine, name);
  if (!variable) {
    Fail(engine, Message::SurveyDesignFault,
         "No room in data area to create needed cluster indicator");
  }
  Vector numbers;
  // Groups of 2 and 3 observations give 1, 1, 2, 2, 2.
  for (size_t g = 0; g < groups.size(); ++g) numbers.resize(groups[g].end, g + 1.0);
  engine.data().Scatter(*variable, engine.sample(), numbers);
}

// The clusters of each stratum, which are consecutive.
std::vector<Block> ClustersOfStrata(Engine& engine, const ClusterLayout& layout,
                                    const GroupLayout& strata) {
  const std::vector<size_t>& cluster = layout.cluster_of_observation;
  std::vector<Block> members;
  for (size_t h = 0; h < strata.size(); ++h) {
    const size_t first = cluster[strata[h].begin];
    // Blocks are half open, so a first cluster below the previous end belongs to both strata.
    // Clusters 0, 0, 1, 1 with strata of 3 and 1 observations give the block 0 to 2 and then a
    // first cluster of 1, which is refused. An identifier that ends one stratum and begins the
    // next is one run, and is refused in the same way.
    if (h > 0 && first < members.back().end) {
      Fail(engine, Message::SurveyDesignFault,
           format::Text("('Cluster',I6,' is in both strata',I6,' and',I6)", first + 1, h, h + 1));
    }
    members.push_back({first, cluster[strata[h].end - 1] + 1});
  }
  return members;
}

double PopulationFactor(Engine& engine, const Grouping& population, size_t stratum,
                        size_t first_observation, size_t sampled) {
  if (!population.given()) return 1;
  // A population variable is read at the stratum's first observation only, and its fraction is
  // dropped.
  const double total = population.variable
                           ? std::trunc(engine.data().GetDataCell(
                                 engine.sample()[first_observation], *population.variable))
                           : static_cast<double>(population.size);
  if (total < sampled) {
    Fail(engine, Message::SurveyDesignFault,
         format::Text("('Stratum=',I6,'; Clusters:FPC=',I5,'< Data=',I5)", stratum + 1,
                      std::llround(total), sampled));
  }
  // 10 clusters sampled from 40 give 0.75. A total equal to the number sampled gives 1, like no
  // total at all.
  return total > sampled ? 1 - sampled / total : 1;
}

void DescribeDesign(Output& out, const GroupLayout& strata, const GroupLayout& clusters,
                    const std::vector<Block>& members, VectorView factors) {
  out.Blank();
  out.Rule(72, '=');
  out.WriteOutputLine(" Summary of Sample Configuration for Two Level Stratified Data");
  out.Rule(72, '=');
  out.WriteOutputLine(" Stratum #   Stratum    Number Groups          Group Sizes");
  out.WriteOutputLine("            Size (obs)  Sample   FPC.       1       2       3 ...   Mean");
  out.WriteOutputLine("==========  ==========  =============  =================================");
  for (size_t h = 0; h < strata.size(); ++h) {
    // A stratum with fewer than three clusters shows zeros for the rest.
    std::array<size_t, 3> first_sizes{};
    for (size_t c = 0; c < std::min(first_sizes.size(), members[h].size()); ++c) {
      first_sizes[c] = clusters[members[h].begin + c].size();
    }
    out.Line("(I10,I12,I8,F7.4,3I8,' ...',F7.1)", h + 1, strata[h].size(), members[h].size(),
             factors[h], first_sizes, static_cast<double>(strata[h].size()) / members[h].size());
  }
}

// Strata and clusters here are runs of their identifiers, so an identifier that comes back after
// another has begun makes a second stratum, or a second cluster of its stratum.
void WarnIfNotSorted(Engine& engine, std::string_view option, const Grouping& grouping,
                     const GroupLayout& parts, std::string_view within = "") {
  if (!grouping.variable) return;
  const SharedColumn identifiers = GatherTerm(engine, *grouping.variable);
  for (size_t p = 0; p < parts.size(); ++p) {
    // A new set for each part, so cluster identifiers may start again in another stratum without a
    // warning.
    std::set<double> seen;
    for (size_t i = parts[p].begin; i < parts[p].end; ++i) {
      // Only the start of a run is looked up. In 1, 1, 2, 1 the last value is already in the set
      // and draws the warning.
      if (i > parts[p].begin && identifiers[i] == identifiers[i - 1]) continue;
      if (seen.insert(identifiers[i]).second) continue;
      const std::string name = engine.data().name(*grouping.variable);
      ReportWarning(engine, Message::SurveyDesignUnsorted,
                    ";" + std::string(option) + "=" + name + ": a value comes back after another" +
                        " has begun. The data must be sorted by " + name + std::string(within) +
                        ".");
      return;
    }
  }
}

ClusterLayout NestedClusters(Engine& engine, const CovarianceOptions& options,
                             const GroupLayout& clusters) {
  const GroupLayout strata = RunsOf(engine, options.strata);
  const size_t n = engine.sample().size();
  // The whole sample is one part here, and the size is at least 1 even for an empty sample. Both
  // warnings come before the numbers are stored, since an option may name _STRATUM or _CLUSTER
  // itself, and storing replaces its values.
  WarnIfNotSorted(engine, "Stratum", options.strata,
                  GroupLayout::Balanced(n, std::max<size_t>(n, 1)));
  WarnIfNotSorted(engine, "Cluster", options.cluster, strata,
                  options.strata.given() ? " within strata" : "");
  KeepNumbers(engine, "_STRATUM", strata);
  KeepNumbers(engine, "_CLUSTER", clusters);
  ClusterLayout layout = ClusterLayout::OfGroups(clusters);
  const std::vector<Block> members = ClustersOfStrata(engine, layout, strata);
  // Emptied first, because the resize below would leave elements already there unchanged.
  layout.stratum_of_cluster.clear();
  layout.population_factors.clear();
  for (size_t h = 0; h < strata.size(); ++h) {
    // The strata come in order and their clusters are consecutive, as ClustersOfStrata has
    // checked, so growing to the block's end marks just this stratum's clusters.
    layout.stratum_of_cluster.resize(members[h].end, h);
    layout.population_factors.push_back(
        PopulationFactor(engine, options.population, h, strata[h].begin, members[h].size()));
  }
  if (options.describe_design) {
    DescribeDesign(engine.out(), strata, clusters, members, layout.population_factors);
  }
  return layout;
}

}  // namespace

std::optional<ClusterLayout> ConfigureStratifiedSample(Engine& engine,
                                                       const CovarianceOptions& options) {
  if (!options.cluster.given()) return std::nullopt;
  CheckFixedSizes(engine, options.cluster.size, options.strata.size);
  const GroupLayout runs = RunsOf(engine, options.cluster);
  std::optional<ClusterLayout> layout;
  if (options.cluster.variable && !options.strata.given() && !options.population.given()) {
    // RunsOf has already refused missing identifiers, so they are not looked for again.
    layout = ScatteredClusters(engine, runs, GatherTerm(engine, *options.cluster.variable));
  }
  if (!layout) layout = NestedClusters(engine, options, runs);
  layout->summary = {runs.observation_count(),
                     layout->stratum_of_cluster.size(),
                     layout->population_factors.size(),
                     DefinitionOf(engine, options.cluster),
                     DefinitionOf(engine, options.strata),
                     DefinitionOf(engine, options.population)};
  // The centred scores of a single cluster are zero, which would pass for fixed parameters.
  if (layout->summary.cluster_count == layout->summary.stratum_count) {
    // Each stratum has at least one cluster, so equal counts mean one in each. Three strata with
    // four clusters pass, though two of them have a single cluster.
    Fail(engine, Message::SurveyDesignFault,
         "Cluster correction needs a stratum with 2 or more clusters.");
  }
  return layout;
}

}  // namespace rorode
