// SPDX-License-Identifier: MIT
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <set>

namespace kasbelo {
namespace {

// Pins the shell's fixed configuration to literal values, then checks the rules that configuration
// feeds. The first tests read the window list, the application config and the context built from
// the embedded assets. The next ones take the permission grants as a table and pass them to the
// command gate, whose answer depends on group, command, window label and whether the page is
// local. The label patterns and the version parser are checked on their own with small case
// tables, so a changed grant or setting shows up here as a mismatch.
TEST(manifest, has_one_main_window_with_the_settings_users_see) {
  auto windows = window_list();
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_FALSE(w.create);  // only the setup step makes it
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Kasbelo");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.fullscreen || w.maximized);
  EXPECT_TRUE(w.visible && w.focus && w.focusable && w.decorations);
  EXPECT_FALSE(w.incognito);  // the profile must persist
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.data_directory.has_value());
  EXPECT_TRUE(w.javascript_enabled);
}

TEST(manifest, identity_and_security) {
  auto config = app_config();
  EXPECT_EQ(config.product_name, "Kasbelo");
  EXPECT_EQ(config.version, "1.2.1");
  EXPECT_EQ(config.identifier, "dz.kasbelo.store");
  // The lengths pin the text a second way: "dz.kasbelo.store" is 2 + 1 + 7 + 1 + 5 = 16
  // characters.
  EXPECT_EQ(config.identifier.size(), 16u);
  EXPECT_EQ(description.size(), 49u);
  EXPECT_FALSE(config.security.content_security_policy.has_value());
  EXPECT_FALSE(config.security.dev_content_security_policy.has_value());
  EXPECT_EQ(config.build.frontend_dir, "../desktop");
  EXPECT_EQ(config.build.icons.size(), 4u);
}

TEST(manifest, context_carries_package_information_and_the_assets) {
  auto ctx = build_context(platform::embedded_assets());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ctx.package.version, (platform::semantic_version{1, 2, 1, "", ""}));
  EXPECT_EQ(ctx.package.package_name, "kasbelo");
  EXPECT_EQ(ctx.grants.size(), 92u);
  EXPECT_TRUE(ctx.assets.lookup("/index.html").has_value());
  // The program carries its window icon (a resource on Windows); it decodes to RGBA.
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  EXPECT_GT(ctx.default_window_icon->width, 0u);
  // RGBA takes four bytes a pixel, so a 32 by 32 icon needs 4096. The width is widened to size_t
  // first so that the product is computed in that type.
  EXPECT_EQ(ctx.default_window_icon->pixels.size(),
            std::size_t{ctx.default_window_icon->width} * ctx.default_window_icon->height * 4);
}

// Checks the table from two sides: no group and command pair may occur twice, and the count per
// group must match. The expected counts add up to 92 (8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28), the
// size the context test asks for, so adding or dropping a grant means changing both tests.
TEST(permission_grants, are_92_distinct_commands_all_for_main) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::map<std::string_view, int> per_group;
  for (const auto& g : permission_grants) {
    EXPECT_EQ(g.window_pattern, "main");
    // The second member of emplace's result is false when the pair was already in the set, which
    // is how a duplicate is caught.
    EXPECT_TRUE(seen.emplace(g.group, g.command).second) << g.group << ":" << g.command;
    ++per_group[g.group];
  }
  const std::map<std::string_view, int> expected{{"app", 8},   {"event", 4},   {"image", 5},
                                                 {"menu", 22}, {"path", 8},    {"resources", 1},
                                                 {"tray", 12}, {"webview", 4}, {"window", 28}};
  // Comparing whole maps also fails on a group that is missing or new, not just on a wrong count.
  EXPECT_EQ(per_group, expected);
}

// The first two rows are allowed; the rest are denied either because the page is remote, because
// the label is not exactly "main" (case counts), or because the command is not in the grants.
TEST(command_gate, allows_granted_commands_to_local_pages_of_main_only) {
  using platform::policy;
  struct gate_case {
    std::string_view group, command, label;
    bool local;
    policy expected;
  };
  const gate_case cases[] = {
      {"app", "version", "main", true, policy::allow},
      {"window", "toggle_maximize", "main", true, policy::allow},
      {"app", "version", "main", false, policy::deny},  // a store page
      {"app", "version", "popup", true, policy::deny},  // another window
      {"app", "version", "Main", true, policy::deny},
      {"window", "set_size", "main", true, policy::deny},  // never granted
      {"window", "close", "main", true, policy::deny},
      {"window", "create", "main", true, policy::deny},
      {"webview", "create_webview_window", "main", true, policy::deny},
      {"app", "exit", "main", true, policy::deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::decide_command(permission_grants, c.group, c.command, c.label, c.local),
              c.expected)
        << c.group << ":" << c.command << " from " << c.label << (c.local ? " local" : " remote");
  }
}

// A pattern has to cover the whole label: '*' stands for any run of characters, even none, and '?'
// for exactly one. So "m?in" fails on "mn", where '?' uses up the 'n' and nothing is left for
// "in", while "*a*n" fits "main" with the stars taking "m" and "i".
TEST(command_gate, label_patterns) {
  struct pattern_case {
    std::string_view pattern, label;
    bool matches;
  };
  const pattern_case cases[] = {
      {"main", "main", true},  {"main", "main2", false}, {"main", "mai", false},
      {"*", "anything", true}, {"*", "", true},          {"ma*", "main", true},
      {"m?in", "main", true},  {"m?in", "mn", false},    {"*in", "main", true},
      {"*a*n", "main", true},  {"*x*", "main", false},   {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::label_matches(c.pattern, c.label), c.matches)
        << c.pattern << " ~ " << c.label;
  }
}

TEST(semantic_version, parses_versions_and_refuses_what_is_not_one) {
  EXPECT_EQ(platform::parse_semantic_version("1.2.1"),
            (platform::semantic_version{1, 2, 1, "", ""}));
  EXPECT_EQ(platform::parse_semantic_version("10.0.3-rc.1+build.5"),
            (platform::semantic_version{10, 0, 3, "rc.1", "build.5"}));
  // Besides a wrong number of parts, these cover a leading zero ("01"), an empty part ("1..3"), a
  // suffix mark with nothing after it, and an empty identifier between two dots ("a..b").
  for (std::string_view bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1..3",
                               "1.2.3+", "v1.2.3", "1.2.3-a..b"}) {
    EXPECT_FALSE(platform::parse_semantic_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kasbelo
