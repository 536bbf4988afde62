// The files that make a Linux desktop know the editor: its menu entry, checked by the desktop's
// own validator, and its two sheet types, recognised by shared-mime-info from their contents
// as well as their names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, copyFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newQib, readZip, writeZip } from '../src/qib.js';
import { REPO } from './support/browser.js';

const ENTRY = join(REPO, 'desktop', 'quib-ruvo.desktop');
const TYPES = join(REPO, 'desktop', 'quib-ruvo.xml');
const tools = ['/usr/bin/desktop-file-validate', '/usr/bin/update-mime-database', '/usr/bin/gio'];
const absent = tools.find((t) => !existsSync(t));

test('the menu entry passes the desktop validator and offers exactly the types the type file declares',
  { skip: absent ? `${absent} is not installed (scripts/deps)` : false }, () => {
    const r = spawnSync('desktop-file-validate', [ENTRY], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stdout + r.stderr);
    const offered = /^MimeType=(.*)$/m.exec(readFileSync(ENTRY, 'utf8'))[1].split(';').filter(Boolean);
    const declared = [...readFileSync(TYPES, 'utf8').matchAll(/<mime-type type="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(offered.sort(), declared.sort());
  });

test('sheets are known by their contents, whatever their names; other zips stay zips',
  { skip: absent ? `${absent} is not installed (scripts/deps)` : false }, async (t) => {
    const root = mkdtempSync(join(tmpdir(), 'ruvo-mime-'));
    t.after(() => rmSync(root, { recursive: true, force: true }));
    mkdirSync(join(root, 'mime', 'packages'), { recursive: true });
    copyFileSync(TYPES, join(root, 'mime', 'packages', 'quib-ruvo.xml'));
    const built = spawnSync('update-mime-database', [join(root, 'mime')], { encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);

    const sheet = await newQib({ title: 'T', blocks: [{ type: 'para', words: 'Words' }] });
    const nalu = await writeZip(readZip(sheet).map((e) => (e.name === 'mimetype'
      ? { name: 'mimetype', data: new TextEncoder().encode('application/nalu+zip'), store: true }
      : e)));
    const plain = await writeZip([{ name: 'readme.txt', data: new TextEncoder().encode('hello') }]);
    const env = { ...process.env, XDG_DATA_HOME: root, XDG_DATA_DIRS: `${root}:/usr/share` };
    const cases = [
      ['Report.qib', sheet, 'application/vnd.quib+zip'],
      ['report-without-ending', sheet, 'application/vnd.quib+zip'],
      ['Old.nalu', nalu, 'application/nalu+zip'],
      ['old-without-ending', nalu, 'application/nalu+zip'],
      ['archive.zip', plain, 'application/zip'],
    ];
    for (const [name, bytes, type] of cases) {
      const path = join(root, name);
      writeFileSync(path, bytes);
      const r = spawnSync('gio', ['info', '-a', 'standard::content-type', path], { env, encoding: 'utf8' });
      assert.equal(/standard::content-type: (\S+)/.exec(r.stdout)?.[1], type, `${name}: ${r.stdout}${r.stderr}`);
    }
  });
