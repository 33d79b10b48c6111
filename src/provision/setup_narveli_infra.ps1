# Installs and starts everything the Narveli backend needs on a Windows PC: Scoop (a package
# manager of the user's own), Git, Go, aria2, Redis, MinIO and NSSM through Scoop, PostgreSQL 15
# as the Windows service postgresql-x64-15 through its official installer, and the backend's
# database role and database. The Windows counterpart of setup_narveli_infra.sh.
#
# Tollivan runs it hidden, as
#   powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -File <this file>
# and streams every line it prints into the dashboard log. The file is the copy the installer
# put beside tollivan.exe when its bytes are the ones the program carries, else a copy the
# program writes into a new directory of the user's temporary directory; either way the
# program holds it open against every writer while it runs. It is saved as UTF-8 with a
# byte-order mark, without which Windows PowerShell 5.1 would read its Korean text in the
# system's code page.
#
# Elevation: at most one, the official PostgreSQL installer (the UAC prompt), and only when
# PostgreSQL is missing; everything else runs as the user, and a PC that has everything sees
# no prompt, no download and no change.
#
# Inputs, all from the environment; none is ever written into this file or printed:
#   NARVELI_DB_PASSWORD             the role narveli's password, DB_PASSWORD of the backend's
#                                   .env (unset when the backend's settings are unknown)
#   NARVELI_DB_PREVIOUS_PASSWORD    the template's password that the program has just replaced
#                                   in .env: a role that logs in with it exists already
#   NARVELI_PG_SUPERPASSWORD        the PostgreSQL superuser's password, for the installation
#                                   and the database steps (letters and digits when it goes
#                                   to the installer)
#   NARVELI_SCOOP_INSTALLER_URL     where Scoop's installer script is fetched (https)
#   NARVELI_SCOOP_INSTALLER_SHA256  that script's SHA-256
#   NARVELI_PG_INSTALLER_SHA256     the SHA-256 of the PostgreSQL 15.6-1 Windows x64 installer
# Nothing downloaded runs unless its SHA-256 is the configured one; without a configured
# digest the step does not download at all. The role's password reaches psql only through
# the environment (\getenv), the superuser's through PGPASSWORD; only the installer gets the
# superuser's on its command line, which it requires.
#
# Output: every line begins with the time since the start, [HH:MM:SS]. Step lines have one
# blank after the stamp, detail lines three; the output of Scoop's installations and of the
# two creating database commands is printed line by line as detail lines. A failing step
# prints its warning line and the next step runs: the script always reaches its closing line
# and ends with status 0.

$ErrorActionPreference = 'Continue'
$ProgressPreference = 'SilentlyContinue'
$Utf8 = New-Object System.Text.UTF8Encoding $false
try { [Console]::OutputEncoding = $Utf8 } catch { }
try { [Console]::InputEncoding = $Utf8 } catch { }
$OutputEncoding = $Utf8
$env:PSModulePath = (Join-Path $env:SystemRoot 'system32\WindowsPowerShell\v1.0\Modules') + ';' + $env:PSModulePath
Import-Module Microsoft.PowerShell.Utility -ErrorAction SilentlyContinue *> $null
try {
    [Net.ServicePointManager]::SecurityProtocol = [Net.ServicePointManager]::SecurityProtocol -bor [Net.SecurityProtocolType]::Tls12
} catch { }
$Clock = [System.Diagnostics.Stopwatch]::StartNew()

if (-not $env:USERPROFILE) { $env:USERPROFILE = [Environment]::GetFolderPath('UserProfile') }
$Shims = Join-Path $env:USERPROFILE 'scoop\shims'
$Redis = Join-Path $env:USERPROFILE 'scoop\apps\redis\current\redis-server.exe'
$Minio = Join-Path $env:USERPROFILE 'scoop\apps\minio\current\minio.exe'
$MinioData = Join-Path $env:USERPROFILE 'minio_data'
$PgHome = Join-Path $env:ProgramFiles 'PostgreSQL\15'
$PgBin = Join-Path $PgHome 'bin'
$Psql = Join-Path $PgBin 'psql.exe'
$PgPort = 5432
$PgService = 'postgresql-x64-15'
$PgInstallerUrl = 'https://get.enterprisedb.com/postgresql/postgresql-15.6-1-windows-x64.exe'

# ---------------------------------------------------------------------------------------------
# Output. Lines go to standard output as UTF-8 bytes, whatever the console's code page.

$Stdout = [Console]::OpenStandardOutput()

function Write-Line([string]$Text) {
    $bytes = $Utf8.GetBytes($Text + "`n")
    $Stdout.Write($bytes, 0, $bytes.Length)
    $Stdout.Flush()
}

function Get-Stamp {
    $elapsed = $Clock.Elapsed
    '[{0:00}:{1:00}:{2:00}]' -f [int][Math]::Floor($elapsed.TotalHours), $elapsed.Minutes, $elapsed.Seconds
}

# A step line and a detail line.
function Write-Step([string]$Text) { Write-Line ((Get-Stamp) + ' ' + $Text) }
function Write-Detail([string]$Text) { Write-Line ((Get-Stamp) + '   ' + $Text) }

# What a command wrote (its output, or the text of its error records), as detail lines.
function Write-Details {
    process {
        foreach ($text in ("$_" -split "`r?`n")) {
            if ($text.Trim()) { Write-Detail $text.TrimEnd() }
        }
    }
}

function Format-Seconds([double]$Seconds) {
    $Seconds.ToString('0.0', [Globalization.CultureInfo]::InvariantCulture)
}

# Runs a step: "▶ <label> 시작..." before, "✅ <label> 완료 (+N.Ns)" after, or, when the step
# throws, "⚠️ <label> 실패/경고 (+N.Ns): <its message>". The next step runs either way.
function Invoke-Step([string]$Label, [scriptblock]$Body) {
    $started = $Clock.Elapsed.TotalSeconds
    Write-Step ('▶ ' + $Label + ' 시작...')
    try {
        $null = & $Body
        $took = Format-Seconds ($Clock.Elapsed.TotalSeconds - $started)
        Write-Step ('✅ ' + $Label + ' 완료 (+' + $took + 's)')
    } catch {
        $took = Format-Seconds ($Clock.Elapsed.TotalSeconds - $started)
        Write-Step ('⚠️ ' + $Label + ' 실패/경고 (+' + $took + 's): ' + $_.Exception.Message)
    }
}

# ---------------------------------------------------------------------------------------------
# Helpers

# Whether the PATH-style list holds the directory.
function Test-PathList([string]$List, [string]$Dir) {
    foreach ($entry in ($List -split ';')) {
        if ($entry.TrimEnd('\') -eq $Dir.TrimEnd('\')) { return $true }
    }
    return $false
}

# Puts the directory in front of this script's own PATH when it is not on it.
function Add-ToPath([string]$Dir) {
    if (-not (Test-PathList $env:Path $Dir)) { $env:Path = $Dir + ';' + $env:Path }
}

# Whether something accepts connections on 127.0.0.1 at the port.
function Test-Port([int]$Port) {
    $client = New-Object System.Net.Sockets.TcpClient
    try { return $client.ConnectAsync('127.0.0.1', $Port).Wait(1000) } catch { return $false } finally { $client.Dispose() }
}

# The dashboard looks at the ports as soon as the installation ends: a service started here
# gets a moment to listen first.
function Wait-Port([int]$Port, [int]$Seconds) {
    $until = $Clock.Elapsed.TotalSeconds + $Seconds
    while ($Clock.Elapsed.TotalSeconds -lt $until) {
        if (Test-Port $Port) { return }
        Start-Sleep -Milliseconds 200
    }
}

function Test-Sha256([string]$Digest) { return $Digest -match '^[0-9A-Fa-f]{64}$' }

# The SHA-256 of a byte array or of a stream read to its end, in lower-case hexadecimal.
function Get-Sha256([object]$Data) {
    $sha = [System.Security.Cryptography.SHA256]::Create()
    try { return -join ($sha.ComputeHash($Data) | ForEach-Object { $_.ToString('x2') }) } finally { $sha.Dispose() }
}

# Scoop with its arguments, its lines (and those of what it runs) as detail lines; throws
# when it reports a failure.
function Invoke-Scoop {
    $global:LASTEXITCODE = 0
    & scoop @args *>&1 | Write-Details
    if ($LASTEXITCODE -ne 0) { throw ('scoop ' + ($args -join ' ') + ' 실패 (ExitCode: ' + $LASTEXITCODE + ')') }
}

# ---------------------------------------------------------------------------------------------
# Steps

function Install-Scoop {
    if (Get-Command scoop -ErrorAction SilentlyContinue) {
        Write-Detail 'Scoop이 이미 설치되어 있습니다.'
        return
    }
    Write-Detail 'Scoop이 없습니다. 자동 설치 중...'
    try {
        Set-ExecutionPolicy RemoteSigned -Scope CurrentUser -Force -ErrorAction Stop
    } catch {
        Write-Detail ('⚠️ 실행 정책(RemoteSigned) 설정 경고 (무시해도 됩니다): ' + $_.Exception.Message)
    }
    $url = $env:NARVELI_SCOOP_INSTALLER_URL
    $expected = $env:NARVELI_SCOOP_INSTALLER_SHA256
    if (-not (Test-Sha256 $expected)) { throw 'Scoop 설치 스크립트의 SHA-256 기대값이 설정되지 않아 다운로드하지 않았습니다.' }
    if ($url -notmatch '^https://') { throw 'Scoop 설치 스크립트의 주소가 https가 아니어서 다운로드하지 않았습니다.' }
    # Fetched into memory, checked, and run from the same bytes: no file stands between the
    # check and the run.
    $client = New-Object System.Net.WebClient
    try { $bytes = $client.DownloadData($url) } finally { $client.Dispose() }
    $actual = Get-Sha256 $bytes
    if ($actual -ne $expected) {
        throw ('Scoop 설치 스크립트의 SHA-256이 일치하지 않아 실행하지 않았습니다. (기대값 ' + $expected + ', 실제 ' + $actual + ')')
    }
    Write-Detail 'SHA-256 검증 완료.'
    $installer = [ScriptBlock]::Create($Utf8.GetString($bytes).TrimStart([char]0xFEFF))
    # Run as a script block, Scoop's installer ends a failed installation with `break`, which
    # would end this whole script but for a loop around it.
    do { & $installer -RunAsAdmin *>&1 | Write-Details } while ($false)
    Add-ToPath $Shims
    if (-not (Get-Command scoop -ErrorAction SilentlyContinue)) { throw 'Scoop 설치 후에도 scoop 명령을 찾지 못했습니다.' }
    Write-Detail 'Scoop 설치 완료.'
}

# The shims directory on this script's PATH and on the user's stored one (kept as an
# expandable string, %...% references and all): programs started after the next sign-in find
# the Scoop programs.
function Add-ShimsPath {
    Add-ToPath $Shims
    try {
        $key = [Microsoft.Win32.Registry]::CurrentUser.CreateSubKey('Environment')
        try {
            $stored = [string]$key.GetValue('Path', '', 'DoNotExpandEnvironmentNames')
            if (-not (Test-PathList $stored $Shims) -and -not (Test-PathList $stored '%USERPROFILE%\scoop\shims')) {
                $value = if ($stored) { $Shims + ';' + $stored } else { $Shims }
                $key.SetValue('Path', $value, 'ExpandString')
                Write-Detail '사용자 환경 변수에 Scoop shims PATH가 등록되었습니다.'
            }
        } finally { $key.Dispose() }
    } catch {
        Write-Detail ('⚠️ 사용자 환경 변수에 Scoop shims PATH를 등록하지 못했습니다: ' + $_.Exception.Message)
    }
}

function Install-Git {
    if (Get-Command git -ErrorAction SilentlyContinue) {
        Write-Detail 'Git이 이미 설치되어 있습니다.'
        return
    }
    Write-Detail 'Git을 설치합니다...'
    Invoke-Scoop install git
}

function Add-Buckets {
    foreach ($bucket in 'main', 'versions', 'extras') {
        $said = (& scoop bucket add $bucket *>&1 | Out-String).Trim() -replace '\s*\r?\n\s*', ' '
        Write-Detail ('버킷 ''' + $bucket + ''': ' + $said)
    }
}

# A Scoop package: repaired when Scoop finds it damaged, installed when missing. Scoop's
# status is read locally (--local), without fetching the buckets five times over.
function Install-ScoopPackage([string]$Name) {
    $status = & scoop status --local *>&1 | Out-String
    $list = & scoop list $Name *>&1 | Out-String
    if (($status + $list).Contains('isn''t installed correctly')) {
        Write-Detail ($Name + ' 설치가 손상되었습니다. 자동 복구(재설치) 중...')
        & scoop reset $Name *>&1 | Out-Null
        & scoop uninstall $Name *>&1 | Out-Null
        Invoke-Scoop install $Name
    } elseif ($list -match ('(?m)^\s*' + [regex]::Escape($Name) + ' ')) {
        Write-Detail ($Name + ' 이미 정상 설치되어 있습니다.')
    } else {
        Write-Detail ($Name + ' 설치 중...')
        Invoke-Scoop install $Name
    }
}

# The one elevated run: the program with its arguments, through the UAC prompt, waited for.
# Its exit code, or the reason it could not run.
function Invoke-Elevated([string]$Program, [string[]]$Arguments) {
    try {
        $process = Start-Process -FilePath $Program -ArgumentList $Arguments -Verb RunAs -Wait -PassThru -ErrorAction Stop
        return [string]$process.ExitCode
    } catch {
        return ('-1 (' + $_.Exception.Message + ')')
    }
}

function Install-PostgreSql {
    if (Test-Path -LiteralPath $Psql) {
        Write-Detail ('PostgreSQL이 이미 공식 경로(' + $PgHome + ')에 설치되어 있습니다.')
        Add-ToPath $PgBin
        return
    }
    $expected = $env:NARVELI_PG_INSTALLER_SHA256
    $password = $env:NARVELI_PG_SUPERPASSWORD
    if (-not (Test-Sha256 $expected)) { throw 'PostgreSQL 설치 파일의 SHA-256 기대값이 설정되지 않아 다운로드하지 않았습니다.' }
    # The password goes on the installer's command line, which Start-Process joins unquoted.
    if ($password -cnotmatch '^[A-Za-z0-9]{16,128}$') { throw 'PostgreSQL 관리자 비밀번호가 설정되지 않았거나 영문자와 숫자로만 되어 있지 않습니다.' }
    Write-Detail 'PostgreSQL 공식 설치 파일 다운로드 중 (약 340MB, 최대 1~3분 소요)...'
    $dir = Join-Path $env:TEMP ('narveli-postgresql-' + [guid]::NewGuid().ToString('N'))
    $held = $null
    try {
        New-Item -ItemType Directory -Path $dir -ErrorAction Stop | Out-Null
        $installer = Join-Path $dir 'postgresql-installer.exe'
        Invoke-WebRequest -UseBasicParsing -Uri $PgInstallerUrl -OutFile $installer -ErrorAction Stop
        # Open against every writer from the check until the installer has ended: what runs
        # elevated is what was checked.
        $held = [System.IO.File]::Open($installer, 'Open', 'Read', 'Read')
        $actual = Get-Sha256 $held
        if ($actual -ne $expected) {
            throw ('PostgreSQL 설치 파일의 SHA-256이 일치하지 않아 실행하지 않았습니다. (기대값 ' + $expected + ', 실제 ' + $actual + ')')
        }
        Write-Detail 'SHA-256 검증 완료.'
        Write-Detail '⚠️ [중요] 데이터베이스 설치 권한을 위해 화면 하단 방패아이콘(UAC)을 눌러 ''예''를 선택해주세요.'
        Write-Detail 'PostgreSQL 무인 설치(Unattended) 진행 중... (완료될 때까지 창이 뜨지 않습니다)'
        $code = Invoke-Elevated $installer @('--mode', 'unattended', '--superpassword', $password,
            '--serverport', [string]$PgPort, '--servicename', $PgService)
        if ($code -eq '0') {
            Write-Detail 'PostgreSQL 설치 및 공식 서비스 등록 완료.'
        } else {
            Write-Detail ('PostgreSQL 설치 중 오류 발생 (또는 권한 거부됨). ExitCode: ' + $code)
        }
    } finally {
        if ($held) { $held.Dispose() }
        Remove-Item -LiteralPath $dir -Recurse -Force -ErrorAction SilentlyContinue
    }
    Add-ToPath $PgBin
}

# Redis and MinIO of this user, each started hidden when nothing answers on its port, on
# 127.0.0.1 only. A Redis that answers is left as it is; one that does not is ended first.
function Start-Background {
    if (-not (Test-Path -LiteralPath $MinioData)) { New-Item -ItemType Directory -Path $MinioData -ErrorAction Stop | Out-Null }
    Write-Detail '파워쉘 백그라운드 프로세스로 Redis 및 MinIO 즉시 분리 실행 중...'
    if (Test-Port 6379) {
        Write-Detail 'Redis 서버가 이미 실행 중입니다.'
    } elseif (Test-Path -LiteralPath $Redis) {
        Get-Process -Name redis-server -ErrorAction SilentlyContinue | Stop-Process -Force -ErrorAction SilentlyContinue
        Start-Process -FilePath $Redis -ArgumentList '--bind', '127.0.0.1', '--port', '6379' -WorkingDirectory $env:USERPROFILE -WindowStyle Hidden
        Write-Detail ('Redis 서버를 백그라운드로 실행했습니다: ' + $Redis)
        Wait-Port 6379 10
    } else {
        Write-Detail 'Redis 프로그램이 없어 실행하지 못했습니다.'
    }
    if (Test-Port 9000) {
        Write-Detail 'MinIO 서버가 이미 실행 중입니다.'
    } elseif (Test-Path -LiteralPath $Minio) {
        # Start-Process joins its arguments unquoted; a profile path holds no double quote.
        $data = '"' + $MinioData + '"'
        Start-Process -FilePath $Minio -ArgumentList 'server', '--address', '127.0.0.1:9000', '--console-address', '127.0.0.1:9001', $data -WorkingDirectory $env:USERPROFILE -WindowStyle Hidden
        Write-Detail ('MinIO 서버를 백그라운드로 실행했습니다: ' + $Minio)
        Wait-Port 9000 15
    } else {
        Write-Detail 'MinIO 프로그램이 없어 실행하지 못했습니다.'
    }
    # Leftovers of an earlier way of running these as services and tasks, when there are any.
    foreach ($name in 'Nar_PostgreSQL', 'Nar_Redis', 'Nar_MinIO') {
        try {
            if (Get-Service -Name $name -ErrorAction SilentlyContinue) { & sc.exe delete $name *>&1 | Out-Null }
            if (Get-ScheduledTask -TaskName ($name + '_AutoStart') -ErrorAction SilentlyContinue) {
                Unregister-ScheduledTask -TaskName ($name + '_AutoStart') -Confirm:$false -ErrorAction SilentlyContinue *>&1 | Out-Null
            }
        } catch { }
    }
}

# psql over 127.0.0.1 as the superuser, whose password is in PGPASSWORD, reading what is piped
# to this function; its lines.
function Invoke-Psql {
    $input | & $Psql -X -w -h 127.0.0.1 -p $PgPort -U postgres -d postgres @args 2>&1
}

# Whether the role narveli logs in to its database with the password.
function Test-NarveliLogin([string]$Password) {
    if (-not $Password) { return $false }
    $env:PGPASSWORD = $Password
    $env:PGCONNECT_TIMEOUT = '5'
    try {
        $out = (& $Psql -X -w -h 127.0.0.1 -p $PgPort -U narveli -d narveli -tAc 'SELECT 1' 2>$null | Out-String).Trim()
    } finally {
        Remove-Item -LiteralPath 'Env:PGPASSWORD', 'Env:PGCONNECT_TIMEOUT' -ErrorAction SilentlyContinue
    }
    return $out -eq '1'
}

function New-NarveliDatabase {
    Write-Detail 'PostgreSQL 서비스 기동 확인 및 접속 대기 중 (최대 1~2분 소요 가능)...'
    if (-not (Test-Path -LiteralPath $Psql)) { throw ('psql.exe를 찾을 수 없습니다: ' + $Psql) }
    # The role and the database are there when the role logs in with the backend's password
    # (or the template's it replaced): the superuser is not needed.
    if ((Test-NarveliLogin $env:NARVELI_DB_PASSWORD) -or (Test-NarveliLogin $env:NARVELI_DB_PREVIOUS_PASSWORD)) {
        Write-Detail 'narveli 사용자가 이미 존재합니다.'
        Write-Detail 'narveli 데이터베이스가 이미 존재합니다.'
        return
    }
    Start-Service -Name $PgService -ErrorAction SilentlyContinue
    $env:PGPASSWORD = $env:NARVELI_PG_SUPERPASSWORD
    try {
        $ready = $false
        for ($try = 1; $try -le 45; $try++) {
            $out = (Invoke-Psql -tA -c 'SELECT 1' | Out-String).Trim()
            if ($LASTEXITCODE -eq 0 -or $out -eq '1') { $ready = $true; break }
            if ($out -match 'password authentication failed|no password supplied') {
                throw 'PostgreSQL 관리자(postgres) 비밀번호가 맞지 않아 narveli 사용자와 데이터베이스를 만들지 못했습니다.'
            }
            Start-Sleep -Seconds 2
        }
        if (-not $ready) { throw ('PostgreSQL 서버(포트 ' + $PgPort + ')에 접속하지 못했습니다.') }

        if ((Invoke-Psql -tA -c 'SELECT 1 FROM pg_roles WHERE rolname=''narveli''' | Out-String).Trim() -eq '1') {
            Write-Detail 'narveli 사용자가 이미 존재합니다.'
        } elseif ($null -eq $env:NARVELI_DB_PASSWORD) {
            throw '백엔드 설정(.env)을 찾지 못해 DB_PASSWORD를 알 수 없으므로 narveli 사용자를 만들지 않았습니다.'
        } else {
            Write-Detail 'narveli 사용자 생성 중...'
            # The password goes from the environment into a psql variable and is quoted by psql
            # itself (:'...'). The session neither logs the statement nor quotes it in an error.
            $sql = '\getenv narveli_password NARVELI_DB_PASSWORD' + "`n" + 'CREATE ROLE narveli LOGIN PASSWORD :''narveli_password'';' + "`n"
            $env:PGOPTIONS = '-c log_statement=none -c log_min_error_statement=panic'
            try {
                $sql | Invoke-Psql -v ON_ERROR_STOP=1 -v VERBOSITY=terse | Write-Details
                $code = $LASTEXITCODE
            } finally { Remove-Item Env:PGOPTIONS -ErrorAction SilentlyContinue }
            if ($code -ne 0) { throw ('narveli 사용자 생성 실패 (psql ExitCode: ' + $code + ')') }
        }

        if ((Invoke-Psql -tA -c 'SELECT 1 FROM pg_database WHERE datname=''narveli''' | Out-String).Trim() -eq '1') {
            Write-Detail 'narveli 데이터베이스가 이미 존재합니다.'
        } else {
            Write-Detail 'narveli 데이터베이스 생성 중...'
            Invoke-Psql -v ON_ERROR_STOP=1 -c 'CREATE DATABASE narveli OWNER narveli;' | Write-Details
            if ($LASTEXITCODE -ne 0) { throw ('narveli 데이터베이스 생성 실패 (psql ExitCode: ' + $LASTEXITCODE + ')') }
        }
    } finally {
        Remove-Item Env:PGPASSWORD -ErrorAction SilentlyContinue
    }
}

# ---------------------------------------------------------------------------------------------

Write-Step '🚀 인프라 설치 스크립트 시작'
Invoke-Step 'Scoop 설치 확인' { Install-Scoop }
Add-ShimsPath
Invoke-Step 'Git 설치 확인' { Install-Git }
Invoke-Step 'Scoop 버킷 추가 (main / versions / extras)' { Add-Buckets }
foreach ($package in 'go', 'aria2', 'redis', 'minio', 'nssm') {
    Invoke-Step ($package + ' 설치') { Install-ScoopPackage $package }
}
Invoke-Step 'PostgreSQL 공식 윈도우 설치 프로그램 실행' { Install-PostgreSql }
Invoke-Step '백그라운드 자동 구동 파워쉘 우회 실행' { Start-Background }
Invoke-Step 'narveli DB 사용자 및 데이터베이스 생성' { New-NarveliDatabase }
Write-Step ('🎉 모든 인프라 설정 완료! (총 소요 시간: ' + (Format-Seconds $Clock.Elapsed.TotalSeconds) + 's)')
exit 0
