// SPDX-License-Identifier: MIT
// Writes the Unicode tables of the URL parser's IDNA step as a C++ source:
// the UTS #46 mapping table and the character properties that the label
// validity checks need (General_Category=Mark, Virama, Joining_Type and the
// Bidi_Class groups of RFC 5893). Both come from the npm package tr46, which
// carries them for one Unicode version, so the two tables always agree.
//
// The tables are committed (url/src/idna_tables_data.cpp), so building needs
// no node; `scripts/test format` runs this with --check, which regenerates them
// from the tr46 that package.json pins and fails when the committed file differs
// by one byte.
//
// Usage: node url/gen/generate_idna_tables.mjs [--check] <tr46 folder> <.cpp>
//   without --check  writes the tables to <.cpp>
//   --check          compares them with <.cpp> and says how to refresh it

import {existsSync, mkdirSync, readFileSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {dirname, join, relative, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

const args = process.argv.slice(2);
const check = args[0] === '--check';
const [tr46_dir, output] = (check ? args.slice(1) : args).map((path) => path && resolve(path));
if (!tr46_dir || !output) {
  console.error('usage: generate_idna_tables.mjs [--check] <tr46 folder> <tables.cpp>');
  process.exit(2);
}
const repository = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
// A path as the person running this would type it: relative below the working folder.
const shown = (path) => {
  const below = relative(process.cwd(), path);
  return below === '' ? '.' : below.startsWith('..') ? path : below;
};
const refresh_command = `node ${shown(join(repository, 'url', 'gen', 'generate_idna_tables.mjs'))} ` +
    `${shown(tr46_dir)} ${shown(output)}`;

function fail(message) {
  console.error(`generate_idna_tables: ${message}`);
  process.exit(1);
}

const require = createRequire(import.meta.url);
if (!existsSync(join(tr46_dir, 'lib', 'mappingTable.json'))) {
  fail(`no tr46 package at ${shown(tr46_dir)}; scripts/deps --test installs it (npm ci)`);
}
const tr46_version = JSON.parse(readFileSync(join(tr46_dir, 'package.json'), 'utf8')).version;
const mapping_table = JSON.parse(readFileSync(join(tr46_dir, 'lib', 'mappingTable.json'), 'utf8'));
const {STATUS_MAPPING} = require(join(tr46_dir, 'lib', 'statusMapping.js'));
const regexes = require(join(tr46_dir, 'lib', 'regexes.js'));

const max_code_point = 0x10ffff;
const hex = (cp) => '0x' + cp.toString(16).toUpperCase().padStart(4, '0');

// --- UTS #46 mapping table -------------------------------------------------

const status_names = new Map();
for (const [name, code] of Object.entries(STATUS_MAPPING)) status_names.set(code, name);
for (const name of ['valid', 'mapped', 'disallowed', 'deviation', 'ignored']) {
  if (!(name in STATUS_MAPPING)) fail(`status "${name}" is missing from statusMapping.js`);
}
if (status_names.size !== 5) fail('statusMapping.js has statuses this generator does not know');

// Ranges in code point order, covering every code point exactly once; runs
// without a mapping that share a status are merged.
const ranges = [];
const mapping_text = [];
const mapping_offsets = new Map();
let next = 0;
for (const entry of mapping_table) {
  const [first, last] = Array.isArray(entry[0]) ? entry[0] : [entry[0], entry[0]];
  const status = status_names.get(entry[1]);
  if (status === undefined) fail(`unknown status ${entry[1]} at ${hex(first)}`);
  if (first !== next || last < first) fail(`mapping table is not contiguous at ${hex(first)}`);
  next = last + 1;
  // Deviations keep their code point under nontransitional processing, so
  // only the mappings of mapped code points are kept.
  const mapping = status === 'mapped' ? [...entry[2]].map((ch) => ch.codePointAt(0)) : [];
  if (status === 'mapped' && mapping.length === 0) fail(`empty mapping at ${hex(first)}`);
  if (mapping.length > 255) fail(`mapping too long at ${hex(first)}`);
  let offset = 0;
  if (mapping.length > 0) {
    const key = mapping.join(',');
    if (!mapping_offsets.has(key)) {
      mapping_offsets.set(key, mapping_text.length);
      mapping_text.push(...mapping);
    }
    offset = mapping_offsets.get(key);
  }
  const previous = ranges[ranges.length - 1];
  if (previous && mapping.length === 0 && previous.length === 0 && previous.status === status) {
    previous.last = last;
  } else {
    ranges.push({first, last, status, offset, length: mapping.length});
  }
}
if (next !== max_code_point + 1) fail('mapping table does not reach U+10FFFF');

// --- Character properties ----------------------------------------------------

// The bracket expressions of a regular expression's source, in order.
function classes_of(regex) {
  const found = [];
  const source = regex.source;
  for (let i = 0; i < source.length; ++i) {
    if (source[i] === '\\') {
      ++i;
      continue;
    }
    if (source[i] !== '[') continue;
    let j = i + 1;
    while (source[j] !== ']') j += source[j] === '\\' ? 2 : 1;
    found.push(new RegExp('^' + source.slice(i, j + 1) + '$', regex.flags));
    i = j;
  }
  return found;
}

function single_class(regex, name) {
  const found = classes_of(regex);
  if (found.length !== 1) fail(`regex ${name} has ${found.length} classes, expected 1`);
  return found[0];
}

function expect_classes(regex, name, count) {
  const found = classes_of(regex);
  if (found.length !== count) fail(`regex ${name} has ${found.length} classes, expected ${count}`);
  return found;
}

const mark = single_class(regexes.combiningMarks, 'combiningMarks');
const virama = single_class(regexes.combiningClassVirama, 'combiningClassVirama');
// (L|D) T* ZWNJ T* (R|D)
const [joins_left_or_dual, transparent, transparent_after, joins_right_or_dual] =
    expect_classes(regexes.validZWNJ, 'validZWNJ', 4);
const bidi_l = single_class(regexes.bidiS1LTR, 'bidiS1LTR');
const bidi_r_or_al = single_class(regexes.bidiS1RTL, 'bidiS1RTL');
const bidi_en = single_class(regexes.bidiS4EN, 'bidiS4EN');
const bidi_an = single_class(regexes.bidiS4AN, 'bidiS4AN');
const [rtl_allowed] = expect_classes(regexes.bidiS2, 'bidiS2', 1);
const [rtl_end, nsm] = expect_classes(regexes.bidiS3, 'bidiS3', 2);
const [ltr_allowed] = expect_classes(regexes.bidiS5, 'bidiS5', 1);
const [ltr_end, nsm_after_ltr] = expect_classes(regexes.bidiS6, 'bidiS6', 2);
const bidi_domain = single_class(regexes.bidiDomain, 'bidiDomain');

// Every code point gets one bidi group and one joining type; the composite
// sets of the RFC 5893 rules must agree with the groups, or the data is not
// what this generator expects.
const properties = [];
for (let cp = 0; cp <= max_code_point; ++cp) {
  if (cp >= 0xd800 && cp <= 0xdfff) {
    properties.push('bidi_class::other,joining_type::none,false,false');
    continue;
  }
  const ch = String.fromCodePoint(cp);
  const is = (regex) => regex.test(ch);

  const groups = [];
  if (is(bidi_l)) groups.push('l');
  if (is(bidi_r_or_al)) groups.push('r');
  if (is(bidi_en)) groups.push('en');
  if (is(bidi_an)) groups.push('an');
  if (is(nsm)) groups.push('nsm');
  if (is(rtl_allowed) && groups.length === 0) groups.push('neutral');
  if (groups.length > 1) fail(`${hex(cp)} falls in several bidi groups: ${groups}`);
  const bidi = groups[0] ?? 'other';

  const expect = (actual, wanted, what) => {
    if (actual !== wanted) fail(`${hex(cp)} (${bidi}) disagrees with ${what}`);
  };
  expect(is(rtl_allowed), ['r', 'an', 'en', 'nsm', 'neutral'].includes(bidi), 'bidiS2');
  expect(is(rtl_end), ['r', 'en', 'an'].includes(bidi), 'bidiS3');
  expect(is(ltr_allowed), ['l', 'en', 'nsm', 'neutral'].includes(bidi), 'bidiS5');
  expect(is(ltr_end), ['l', 'en'].includes(bidi), 'bidiS6');
  expect(is(nsm_after_ltr), bidi === 'nsm', 'bidiS6 marks');
  expect(is(bidi_domain), ['r', 'an'].includes(bidi), 'bidiDomain');

  const left = is(joins_left_or_dual);
  const right = is(joins_right_or_dual);
  const is_transparent = is(transparent);
  if (is_transparent !== is(transparent_after)) fail(`${hex(cp)}: validZWNJ classes disagree`);
  if (is_transparent && (left || right)) fail(`${hex(cp)} is transparent and joining`);
  const joining = left && right ? 'dual' :
      left                      ? 'left' :
      right                     ? 'right' :
      is_transparent            ? 'transparent' :
                                  'none';

  const is_virama = is(virama);
  if (is_virama && !is(mark)) fail(`${hex(cp)} is a virama but not a mark`);
  properties.push(`bidi_class::${bidi},joining_type::${joining},${is(mark)},${is_virama}`);
}

const property_ranges = [];
for (let cp = 0; cp <= max_code_point; ++cp) {
  const previous = property_ranges[property_ranges.length - 1];
  if (previous && previous.value === properties[cp]) {
    previous.last = cp;
  } else {
    property_ranges.push({first: cp, last: cp, value: properties[cp]});
  }
}

// --- Output -------------------------------------------------------------------

const lines = [];
lines.push(
    `// Generated by url/gen/generate_idna_tables.mjs from tr46 ${tr46_version}; do not edit.`);
lines.push('// SPDX-License-Identifier: MIT');
lines.push('// To refresh it after changing the generator or the tr46 version that package.json pins:');
lines.push('//   npm ci && node url/gen/generate_idna_tables.mjs node_modules/tr46 url/src/idna_tables_data.cpp');
lines.push('// `scripts/test format` checks that it is what that command writes, byte for byte.');
lines.push('#include "idna_tables.h"');
lines.push('');
lines.push('namespace url::detail {');
lines.push('');
lines.push('const idna_mapping_range idna_mapping_ranges[] = {');
for (const r of ranges) {
  lines.push(
      `    {${hex(r.first)}, ${hex(r.last)}, ${r.offset}, ${r.length}, idna_status::${r.status}},`);
}
lines.push('};');
lines.push(`const std::size_t idna_mapping_range_count = ${ranges.length};`);
lines.push('');
lines.push('const char32_t idna_mapping_text[] = {');
for (let i = 0; i < mapping_text.length; i += 12) {
  lines.push('    ' + mapping_text.slice(i, i + 12).map(hex).join(', ') + ',');
}
lines.push('};');
lines.push('');
lines.push('const unicode_property_range unicode_property_ranges[] = {');
for (const r of property_ranges) {
  lines.push(`    {${hex(r.first)}, ${hex(r.last)}, {${r.value}}},`);
}
lines.push('};');
lines.push(`const std::size_t unicode_property_range_count = ${property_ranges.length};`);
lines.push('');
lines.push('}  // namespace url::detail');
lines.push('');

const text = lines.join('\n');
if (!check) {
  mkdirSync(dirname(output), {recursive: true});
  writeFileSync(output, text);
  process.exit(0);
}

// --check: the pinned version first, since a stale node_modules explains any difference.
const pinned = JSON.parse(readFileSync(join(repository, 'package.json'), 'utf8')).devDependencies.tr46;
if (pinned !== tr46_version) {
  fail(`${shown(tr46_dir)} is tr46 ${tr46_version}, but package.json pins ${pinned}; ` +
       'run `npm ci` (scripts/deps --test does) and check again');
}
const committed = existsSync(output) ? readFileSync(output, 'utf8') : null;
if (committed === text) {
  console.log(`${shown(output)} is what tr46 ${tr46_version} generates`);
  process.exit(0);
}
let where = 'the file is missing';
if (committed !== null) {
  const old_lines = committed.split('\n');
  let line = 0;
  while (line < lines.length && old_lines[line] === lines[line]) ++line;
  where = `first difference at line ${line + 1}`;
}
console.error(`${shown(output)} is not what url/gen/generate_idna_tables.mjs makes from ` +
              `tr46 ${tr46_version} (${where}).\n` +
              `Refresh it with:\n  ${refresh_command}\n` +
              'and commit it; edit the generator, never the tables.');
process.exit(1);
