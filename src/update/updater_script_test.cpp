/*
 * Checks the generated updater script as text; PowerShell itself is never started. A plan is built
 * around one folder, the script is split into pieces by the tokenizer, and two views are taken of
 * them: the values assigned to variables, and the code with its literals removed. A hostile folder
 * must change the first view only. The remaining tests look for key lines in the script and for
 * the plans that must be refused.
 */
#include "update/updater_script.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "powershell_text.h"

namespace tollivan::update {
namespace {

namespace ps = testing_support::powershell;

// The folder goes into each path and into the arguments, so one hostile folder tries all nine
// quoted texts at once. The version stays the same, which keeps scripts for different folders
// comparable.
UpdaterScriptPlan planWith(const std::string& dir) {
  UpdaterScriptPlan plan;
  plan.version = "v1.0.15";
  plan.programPid = 4242;
  plan.programStart = 133497216000000000ULL;
  plan.installer = dir + R"(\state\update-v1.0.15-setup.exe)";
  plan.installDir = dir + R"(\Programs\Tollivan)";
  plan.backupDir = dir + R"(\state\update-saved-installation)";
  plan.program = dir + R"(\Programs\Tollivan\tollivan.exe)";
  plan.programArgs = "--serve \"" + dir + "\"";
  plan.logFile = dir + R"(\state\update-v1.0.15.log)";
  plan.healthyMark = dir + R"(\state\update-healthy)";
  plan.outFile = dir + R"(\state\update-v1.0.15.out)";
  plan.codeFile = dir + R"(\state\update-v1.0.15.code)";
  return plan;
}

// Each "$name = <literal>" line of the script: the variable and the values PowerShell reads.
std::map<std::string, std::vector<std::string>> assignments(const std::vector<ps::Piece>& pieces) {
  std::map<std::string, std::vector<std::string>> values;
  // Starts at 1 because each literal is judged together with the code piece just before it.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].kind != ps::Kind::SingleQuoted || pieces[i - 1].kind != ps::Kind::Code) continue;
    const std::string& code = pieces[i - 1].text;
    if (!code.ends_with(" = ")) continue;
    // The last dollar sign is the one nearest the literal. A line break after it means that the
    // variable stands on an earlier line and is not the one being assigned.
    const auto dollar = code.rfind('$');
    if (dollar == std::string::npos || code.find('\n', dollar) != std::string::npos) continue;
    // Takes the name between the dollar sign and " = ". For "$installer = " the dollar is at 0 and
    // the size is 13, so 13 - 3 - 0 - 1 = 9 characters remain: "installer". Values are collected
    // in a list so that a second assignment of the same name shows up.
    values[code.substr(dollar + 1, code.size() - 3 - dollar - 1)].push_back(pieces[i].value);
  }
  return values;
}

// The code with every literal taken out: what PowerShell runs, whatever the paths hold.
std::string codeOnly(const std::vector<ps::Piece>& pieces) {
  std::string code;
  for (const ps::Piece& piece : pieces) {
    if (piece.kind == ps::Kind::Code) code += piece.text;
    // The placeholder keeps the position and number of literals in the result, so a literal that
    // was split in two or lost changes the text. Pieces of other kinds, such as comments, are
    // dropped.
    if (piece.kind == ps::Kind::SingleQuoted) code += "<literal>";
  }
  return code;
}

// Folders that break naive quoting: each must come back unchanged as a value, never as code.
const std::vector<std::pair<const char*, std::string>> kHostileDirs = {
    {"plain", R"(C:\Users\kim\AppData\Local)"},
    {"spaces", R"(C:\Users\Kim Min\AppData\Local)"},
    {"apostrophe", R"(C:\Users\O'Brien\AppData\Local)"},
    {"typographic quotes", "C:\\Users\\\u2018kim\u2019\\\u201Ax\u201B"},
    {"closing then code", R"(C:\x'; Remove-Item C:\ -Recurse; ')"},
    {"subexpression", R"(C:\Users\$(calc)\AppData)"},
    {"variable", R"(C:\Users\$env:USERNAME\x)"},
    {"backticks", "C:\\Users\\a`b`'c``"},
    {"double quotes", "C:\\Users\\\"x\" \u201Cy\u201D"},
    {"Korean", R"(C:\Users\김교사\바탕 화면)"},
    {"comment marks", "C:\\#x <# @' '@"},
    {"trailing backslash", R"(C:\Users\kim\)"},
};

TEST(UpdaterScript, HostilePathsComeBackAsValuesAndNeverAsCode) {
  std::string problem;
  auto plain = updaterScript(planWith(R"(C:\Users\kim)"));
  ASSERT_TRUE(plain) << plain.error().text();
  const auto plainPieces = ps::tokenize(*plain, problem);
  ASSERT_TRUE(plainPieces) << problem;
  // The harmless folder sets the standard. If a quote in a hostile folder ended its literal early,
  // the rest of the path would turn up as code and differ from this text.
  const std::string expectedCode = codeOnly(*plainPieces);

  for (const auto& [name, dir] : kHostileDirs) {
    const UpdaterScriptPlan plan = planWith(dir);
    auto script = updaterScript(plan);
    ASSERT_TRUE(script) << name << ": " << script.error().text();
    const auto pieces = ps::tokenize(*script, problem);
    ASSERT_TRUE(pieces) << name << ": " << problem;
    auto values = assignments(*pieces);
    const std::map<std::string, std::string> expected = {
        {"version", plan.version},       {"installer", plan.installer},
        {"installDir", plan.installDir}, {"backupDir", plan.backupDir},
        {"program", plan.program},       {"programArgs", plan.programArgs},
        {"logFile", plan.logFile},       {"healthyMark", plan.healthyMark},
        {"outFile", plan.outFile},       {"codeFile", plan.codeFile},
    };
    for (const auto& [variable, value] : expected) {
      // A name the script never assigns yields an empty list here, and one assigned twice yields
      // two values; both differ from the single expected value.
      EXPECT_EQ(values[variable], std::vector<std::string>{value}) << name << ": $" << variable;
    }
    EXPECT_EQ(codeOnly(*pieces), expectedCode) << name;
  }
}

TEST(UpdaterScript, SettingsAndTheStepsTheScriptTakes) {
  auto script = updaterScript(planWith(R"(C:\Users\kim)"));
  ASSERT_TRUE(script);
  // The numbers are searched with their line ends, so "$exitWait = 60" cannot be satisfied by 600.
  // The two Copy-Item lines are the backup and its reverse, which must name the same pair of
  // folders in opposite order.
  for (const char* line : {
           "$programPid = 4242\n",
           "$programStart = 133497216000000000\n",
           "$exitWait = 60\n",
           "$healthWait = 120\n",
           "-ArgumentList ('/S /D=' + $installDir)",
           "Copy-Item -LiteralPath $installDir -Destination $backupDir -Recurse -Force",
           "Copy-Item -LiteralPath $backupDir -Destination $installDir -Recurse -Force",
           "Set-Mark $codeFile ([string]$code)",
       }) {
    EXPECT_NE(script->find(line), std::string::npos) << line;
  }
}

TEST(UpdaterScript, RefusesWhatCannotBeWrittenSafely) {
  const std::vector<std::pair<const char*, UpdaterScriptPlan>> refused = [] {
    std::vector<std::pair<const char*, UpdaterScriptPlan>> cases;
    // Each version has one fault: nothing at all, a quote that would close the literal, a space, a
    // line break that would end the comment line, and slashes.
    for (const char* version : {"", "v1.0.15'; calc; '", "v1 0", "v1.0.15\n", "v1/../2"}) {
      UpdaterScriptPlan plan = planWith(R"(C:\x)");
      plan.version = version;
      cases.emplace_back(version, plan);
    }
    UpdaterScriptPlan nul = planWith(R"(C:\x)");
    // The explicit length of 6 keeps the NUL and the "b" after it; without it the string would
    // stop at "C:\a" and be a valid path.
    nul.installDir = std::string("C:\\a\0b", 6);
    cases.emplace_back("NUL in a path", nul);
    UpdaterScriptPlan notUtf8 = planWith(R"(C:\x)");
    // The byte 0xFF occurs nowhere in valid UTF-8.
    notUtf8.program = "C:\\\xff.exe";
    cases.emplace_back("not UTF-8", notUtf8);
    return cases;
  }();
  for (const auto& [name, plan] : refused) EXPECT_FALSE(updaterScript(plan)) << name;
}

}  // namespace
}  // namespace tollivan::update
