// scripts/gen-setup-ui as a process: what the installer carries, and the folders it will not empty.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, readdir, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REPO } from './support/browser.js';

const run = (...args) => promisify(execFile)(join(REPO, 'scripts', 'gen-setup-ui'), args);

test('the assembly: the page, the fonts fonts.css names with their licences, and the licence filled in', async (t) => {
  const dir = await mkdtemp(join(tmpdir(), 'ruvo-gen-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const out = join(dir, 'ui');
  await run(out);
  await run(out); // an earlier assembly is replaced
  const page = (await readdir(join(REPO, 'setup', 'ui'))).sort();
  assert.deepEqual((await readdir(out)).sort(), [...page, 'fonts'].sort());
  const css = await readFile(join(out, 'fonts.css'), 'utf8');
  const named = [...css.matchAll(/url\(fonts\/([^)]+)\)/g)].map((m) => m[1]);
  assert.ok(named.length >= 4);
  assert.deepEqual((await readdir(join(out, 'fonts'))).sort(),
    [...new Set(named), 'OFL-instrument-sans.txt', 'OFL-source-sans-3.txt'].sort());
  const licence = await readFile(join(out, 'licence.html'), 'utf8');
  assert.ok(!licence.includes('<!-- licence -->'));
  assert.match(licence, /<p>Copyright \(c\) 2026 the Quib Ruvo authors<\/p>/);
  assert.match(licence, /<h2>MIT licence<\/h2>/);
  assert.match(licence, /<p>THE SOFTWARE IS PROVIDED &quot;AS IS&quot;, WITHOUT WARRANTY/);
  assert.match(licence, /<h2>Instrument Sans: SIL Open Font License 1\.1<\/h2>\n<pre>[^<]*SIL OPEN FONT LICENSE Version 1\.1/);
  assert.match(licence, /<h2>Source Sans 3: SIL Open Font License 1\.1<\/h2>/);
});

test('a folder holding other files is refused and left as it was', async (t) => {
  const dir = await mkdtemp(join(tmpdir(), 'ruvo-gen-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  await mkdir(join(dir, 'mine'));
  await writeFile(join(dir, 'mine', 'notes.txt'), 'keep me');
  await assert.rejects(run(join(dir, 'mine')), (e) => e.code === 1 && /holds other files/.test(e.stderr));
  assert.equal(await readFile(join(dir, 'mine', 'notes.txt'), 'utf8'), 'keep me');
});
