#!/usr/bin/env bash
# completion-test.sh KT57CTL COMPLETION
#
# The bash completion of kt57ctl against kt57ctl itself: the commands, global options,
# sub-commands and command options it offers are the ones `kt57ctl help` lists, the settings it
# offers for `profile set` are ones kt57ctl accepts, and values (numbers, function, key and macro
# names) and file names are completed where they are expected.
set -uo pipefail
ctl="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
completion="$2"
# The completion asks kt57ctl for function, key and macro names: the one under test.
PATH="$(dirname "$ctl"):$PATH"
# shellcheck source=/dev/null
source "$completion"

failures=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# What the completion offers for a command line given as words (the last one is completed),
# sorted, one line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kt57ctl 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | tr '\n' ' '
}

words() { printf '%s\n' "$@" | sed '/^$/d' | sort -u | tr '\n' ' '; }

# The same for a command line as typed: split into words as bash splits it (blanks, and "=" and
# ":" as words of their own); the cursor is at its end.
offered_line() {
    local line="$1"
    read -ra COMP_WORDS <<<"$(sed -E 's/([=:])/ \1 /g' <<<"$line")"
    [[ "$line" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$line"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kt57ctl 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | tr '\n' ' '
}

# Whether the offered words hold every one of the wanted ones (each a shell-quoted word).
holds() {
    local what="$1" got="$2" w
    shift 2
    for w in "$@"; do
        if [[ " $got" != *" $w "* ]]; then
            echo "FAIL: $what: \"$w\" not offered"
            echo "  offered:  $got"
            failures=$((failures + 1))
        fi
    done
}

expect() {
    local what="$1" got="$2" want="$3"
    if [ "$got" != "$want" ]; then
        echo "FAIL: $what"
        echo "  offered:  $got"
        echo "  expected: $want"
        failures=$((failures + 1))
    fi
}

help="$("$ctl" help)" || { echo "FAIL: $ctl help"; exit 1; }

# "  name synopsis   description" lines of the Commands section; the description may be on a
# line of its own, indented further.
command_lines="$(awk '/^Commands:/ {on = 1; next} /^$/ {on = 0} on && /^  [a-z]/' <<<"$help")"
commands="$(words $(awk '{print $1}' <<<"$command_lines"))"
[ -n "$commands" ] || { echo "FAIL: no commands in kt57ctl help"; exit 1; }
global_options="$(words $(awk '/^Options:/ {on = 1; next} /^$/ {on = 0}
    on { for (i = 1; i <= 2; ++i) if ($i ~ /^--/) { sub(/[[=,].*/, "", $i); print $i } }' <<<"$help"))"

expect "commands" "$(offered kt57ctl '')" "$commands"
expect "commands after global options" \
    "$(offered kt57ctl --json --config-dir "$scratch" --usb-id 3a57:5701 --emulate '')" "$commands"
expect "commands after joined options" \
    "$(offered kt57ctl --config-dir = "$scratch" --emulate = state.json '')" "$commands"
expect "global options" "$(offered kt57ctl --)" "$global_options"
expect "a command's prefix" "$(offered kt57ctl --json fi)" "firmware "

# Each command's synopsis: its sub-commands are the first words of the alternatives, its options
# every --word in it.
while IFS= read -r line; do
    name="$(awk '{print $1}' <<<"$line")"
    synopsis="$(sed -E "s/^  $name ?//; s/ {2,}.*//" <<<"$line")"
    [ -n "$synopsis" ] || continue
    subs=()
    IFS='|' read -ra alternatives <<<"$synopsis"
    for a in "${alternatives[@]}"; do
        first="$(awk '{print $1}' <<<"$a")"
        [[ "$first" =~ ^[a-z][a-z-]*$ ]] && subs+=("$first")
    done
    options="$(words $(grep -oE -- '--[a-z][a-z-]*' <<<"$synopsis"))"
    if [ ${#subs[@]} -gt 0 ]; then
        expect "sub-commands of $name" "$(offered kt57ctl "$name" '')" "$(words "${subs[@]}")"
        if [ -n "$options" ] && [ ${#subs[@]} -eq 1 ]; then
            expect "options of $name ${subs[0]}" \
                "$(offered kt57ctl "$name" "${subs[0]}" "$scratch/state.json" --)" "$options"
        fi
    elif [ -n "$options" ]; then
        expect "options of $name" "$(offered kt57ctl "$name" --)" "$options"
    fi
done <<<"$command_lines"

# Every setting offered for `profile set` is one kt57ctl knows: a wrong value is refused for
# its value, never as an unknown setting.
keys=($(offered kt57ctl profile set 1 ''))
[ ${#keys[@]} -gt 5 ] || expect "settings of profile set" "${keys[*]}" "(a list of settings)"
for key in "${keys[@]}"; do
    case "$key" in
        dpi.) more=($(offered kt57ctl profile set 1 dpi.3.)) ;;
        button.) more=($(offered kt57ctl profile set 1 button.6.)) ;;
        *) more=("$key") ;;
    esac
    for k in "${more[@]}"; do
        out="$("$ctl" --config-dir "$scratch/config" profile set 1 "${k%=}=?" 2>&1)"
        if grep -q "unknown setting" <<<"$out"; then
            echo "FAIL: kt57ctl does not know the offered setting $k: $out"
            failures=$((failures + 1))
        fi
    done
done
expect "settings of one DPI stage" "$(offered kt57ctl profile set 2 dpi.3.)" \
    "dpi.3.colour= dpi.3.enabled= "
expect "the stages" "$(offered kt57ctl profile set 2 dpi.)" \
    "$(words dpi.1 dpi.2 dpi.3 dpi.4 dpi.5 dpi.6 dpi.7 dpi.8 dpi.9 dpi.10)"
expect "stage 1 or 10" "$(offered kt57ctl profile set 2 dpi.1)" \
    "$(words dpi.1= dpi.1.colour= dpi.1.enabled= dpi.10= dpi.10.colour= dpi.10.enabled=)"

# Values and file names.
mkdir -p "$scratch/files/sub"
touch "$scratch/files/fw.hex"
cd "$scratch/files"
expect "file after firmware check" "$(offered kt57ctl firmware check '')" "fw.hex sub "
expect "file after joined --emulate=" "$(offered kt57ctl --emulate = f)" "fw.hex "
expect "folders after --config-dir" "$(offered kt57ctl --config-dir '')" "sub "
expect "profile numbers" "$(offered kt57ctl apply --profile '')" "1 2 3 4 5 "
expect "profile numbers of profile set" "$(offered kt57ctl profile set '')" "1 2 3 4 5 "
expect "the buttons" "$(offered kt57ctl profile set 1 button.)" \
    "$(words button.1 button.2 button.3 button.4 button.5 button.6 button.7 button.8)"

# The values of settings, never the settings again.
expect "report rates" "$(offered_line "kt57ctl profile set 1 report-rate=")" "1000 125 250 500 "
expect "light effects" "$(offered_line "kt57ctl profile set 1 light.effect=D")" \
    'DPI DPI\ \(Breathe\) '
functions="$(offered_line "kt57ctl profile set 1 button.4=")"
holds "functions of a button" "$functions" 'Volume\ +' 'Play\ /\ pause' 'Left\ Click' off \
    key: macro: text: launch:
[[ "$functions" != *button.* ]] || expect "no settings after button.4=" "$functions" "(functions)"
expect "functions by prefix" "$(offered_line "kt57ctl profile set 1 button.4.fn=Vol")" \
    'Volume\ + Volume\ - '
# Every function offered is one kt57ctl takes.
while IFS= read -r name; do
    out="$("$ctl" --config-dir "$scratch/config" profile set 1 --no-apply "button.4=$name" 2>&1)"
    if grep -q "unknown function" <<<"$out"; then
        echo "FAIL: kt57ctl does not take the offered function $name: $out"
        failures=$((failures + 1))
    fi
done < <("$ctl" functions --names | grep -v ':$')
holds "keys after key: and modifiers" "$(offered_line "kt57ctl profile set 1 button.4=key:Ctrl+F")" \
    Ctrl+F5 Ctrl+F12
holds "modifiers after key:" "$(offered_line "kt57ctl profile set 1 button.4=key:")" Ctrl+ Shift+
# Macro names come from the library of the folder the command line names.
printf 'R\0u\0n\0' >"$scratch/Run.macro"
head -c 26 /dev/zero >>"$scratch/Run.macro"
printf '\x01\x05\x14\0\0\0\x01\0\0\0\0\0\0\0\x08\x07\x01\x02\x04\0\x04\x40' >>"$scratch/Run.macro"
head -c 246 /dev/zero >>"$scratch/Run.macro"
printf '\x43\x9b' >>"$scratch/Run.macro"
"$ctl" --config-dir "$scratch/macros" macro import "$scratch/Run.macro" >/dev/null ||
    expect "a macro file for the test" "not imported" "imported"
expect "macro names" \
    "$(offered_line "kt57ctl --config-dir $scratch/macros profile set 1 button.2=macro:")" "Run "
expect "macro names of macro show" \
    "$(offered_line "kt57ctl --config-dir $scratch/macros macro show ")" "Run "
expect "commands of help" "$(offered kt57ctl help '')" "$commands"
expect "--out after the profile number" "$(offered kt57ctl profile export 2 '')" "--out "
expect "stage counts" "$(offered kt57ctl emulator init s.json --stages '')" "10 6 8 "
expect "options of firmware update" "$(offered kt57ctl firmware update --)" "--built-in --yes "

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "bash completion of kt57ctl: all checks passed"
