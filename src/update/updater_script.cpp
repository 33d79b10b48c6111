/*
 * Builds the text of the PowerShell script that replaces a running installation on Windows. The
 * settings come first, as variable assignments made from the plan, and the fixed body follows and
 * reads them by name. In the body a healthy new version exits with 0 from inside the first try
 * block; a timeout or an error falls through to the rollback, which restores the backup only once
 * $saved says that the copy was completed. Nothing is run or written to disk here: the caller gets
 * the text or an error.
 */
#include "update/updater_script.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

#include "provision/powershell_quote.h"
#include "update/updater.h"

namespace tollivan::update {

namespace {

// The script after its settings. It names no path itself: each comes from a variable set
// above it as one single-quoted literal. Exit codes and marks are the root helper's (see
// update_marks.h): 0 healthy, 1 failed, 3 undone.
constexpr std::string_view kBody = R"PS(
$ErrorActionPreference = 'Stop'

function Write-Log([string]$text) {
  $stamp = Get-Date -Format 'yyyy/MM/dd HH:mm:ss'
  Add-Content -LiteralPath $logFile -Value ($stamp + ' ' + $text) -Encoding UTF8
}

function Set-Mark([string]$path, [string]$text) {
  Set-Content -LiteralPath $path -Value $text -Encoding Ascii
}

function Start-Program {
  Write-Log ('starting ' + $program)
  if ($programArgs) {
    return Start-Process -FilePath $program -ArgumentList $programArgs -PassThru
  }
  return Start-Process -FilePath $program -PassThru
}

# The program's id with its start time: an id alone may have been handed to another process.
function Test-ProgramRuns {
  $running = Get-Process -Id $programPid -ErrorAction SilentlyContinue
  if (-not $running) { return $false }
  if ($programStart -eq 0) { return $true }
  try { return $running.StartTime.ToFileTimeUtc() -eq $programStart } catch { return $true }
}

function Test-Healthy {
  if (-not (Test-Path -LiteralPath $healthyMark)) { return $false }
  $mark = Get-Content -LiteralPath $healthyMark -TotalCount 1 -ErrorAction SilentlyContinue
  return ([string]$mark).Trim() -eq $version
}

$saved = $false
$started = $null
$code = 1
try {
  Write-Log ('update to ' + $version + ': waiting for the program to end')
  $deadline = (Get-Date).AddSeconds($exitWait)
  while ((Test-ProgramRuns) -and ((Get-Date) -lt $deadline)) { Start-Sleep -Milliseconds 500 }
  if (Test-ProgramRuns) {
    Write-Log 'the program did not end in time; ending it'
    Stop-Process -Id $programPid -Force
    Start-Sleep -Seconds 2
  }
  Write-Log ('copying the installation aside to ' + $backupDir)
  if (Test-Path -LiteralPath $backupDir) { Remove-Item -LiteralPath $backupDir -Recurse -Force }
  Copy-Item -LiteralPath $installDir -Destination $backupDir -Recurse -Force
  $saved = $true
  Write-Log 'running the installer'
  $setup = Start-Process -FilePath $installer -ArgumentList ('/S /D=' + $installDir) -PassThru
  $null = $setup.Handle
  $setup.WaitForExit()
  if ($setup.ExitCode -ne 0) { throw ('the installer ended with ' + $setup.ExitCode) }
  Set-Mark $outFile ('installed ' + $version)
  $started = Start-Program
  Write-Log 'waiting for the new version to report itself healthy'
  $deadline = (Get-Date).AddSeconds($healthWait)
  while (-not (Test-Healthy) -and ((Get-Date) -lt $deadline)) { Start-Sleep -Milliseconds 500 }
  if (Test-Healthy) {
    Write-Log ($version + ' is healthy')
    Set-Mark $codeFile '0'
    Remove-Item -LiteralPath $backupDir -Recurse -Force -ErrorAction SilentlyContinue
    Remove-Item -LiteralPath $installer -Force -ErrorAction SilentlyContinue
    exit 0
  }
  Write-Log ($version + ' did not report itself healthy in time')
  $code = 3
} catch {
  Write-Log ('failed: ' + $_)
}

# The way back: the new program goes, the saved installation returns, and the restored
# program reads the code and records the version as failed.
try {
  if ($started -and -not $started.HasExited) {
    Stop-Process -Id $started.Id -Force
    $null = $started.WaitForExit(10000)
  }
  if ($saved) {
    Write-Log 'restoring the saved installation'
    if (Test-Path -LiteralPath $installDir) { Remove-Item -LiteralPath $installDir -Recurse -Force }
    Copy-Item -LiteralPath $backupDir -Destination $installDir -Recurse -Force
    Remove-Item -LiteralPath $backupDir -Recurse -Force
  }
} catch {
  Write-Log ('restoring failed: ' + $_)
}
Set-Mark $codeFile ([string]$code)
try { $null = Start-Program } catch { Write-Log ('starting failed: ' + $_) }
exit $code
)PS";

}  // namespace

Result<std::string> updaterScript(const UpdaterScriptPlan& plan) {
  // The version goes into a comment line and between bare quotes below without passing through
  // powershellQuote, so this check alone keeps a quote or a line break in it from ending either.
  // An empty version would also let Test-Healthy accept an empty mark file, since both sides would
  // then compare as ''.
  if (plan.version.empty() || !isSafeVersionText(plan.version))
    return fail("updater script: the version is not safe text: " + plan.version);
  // The names must match the variables kBody reads: the script sets no strict mode, so PowerShell
  // would read a misspelt one as $null instead of stopping. The pointers refer to the plan's own
  // strings, which outlive this call. An empty programArgs is listed like the rest, because
  // Start-Program tests it and then leaves out -ArgumentList.
  const std::vector<std::pair<std::string_view, const std::string*>> texts = {
      {"installer", &plan.installer},     {"installDir", &plan.installDir},
      {"backupDir", &plan.backupDir},     {"program", &plan.program},
      {"programArgs", &plan.programArgs}, {"logFile", &plan.logFile},
      {"healthyMark", &plan.healthyMark}, {"outFile", &plan.outFile},
      {"codeFile", &plan.codeFile},
  };
  // Only the checked version and plain integers are formatted here; the waits are counts of
  // seconds, so 60s becomes "$exitWait = 60".
  std::string script = fmt::format(
      "# Tollivan's update to {0}, written by the program for one run: it waits for the\n"
      "# program to end, installs the new version, and undoes the installation when the new\n"
      "# version does not report itself healthy.\n"
      "$version = '{0}'\n"
      "$programPid = {1}\n"
      "$programStart = {2}\n"
      "$exitWait = {3}\n"
      "$healthWait = {4}\n",
      plan.version, plan.programPid, plan.programStart, plan.exitWait.count(),
      plan.healthWait.count());
  for (const auto& [name, text] : texts) {
    auto quoted = provision::powershellQuote(*text);
    // The dollar sign is literal text and only the braces are a field, so a bad installDir is
    // reported under "updater script: $installDir". The first text that cannot be quoted ends the
    // build, and no partial script is returned.
    if (!quoted) return Error::wrap(fmt::format("updater script: ${}", name), quoted.error());
    // The quoted text already carries its own quotes, so none are added here.
    script += fmt::format("${} = {}\n", name, *quoted);
  }
  // Appended without formatting, because fmt would take the body's many braces for replacement
  // fields. It has to come after the assignments, as PowerShell runs the script from top to
  // bottom.
  script += kBody;
  return script;
}

}  // namespace tollivan::update
