// scripts/serve: a real process serving the editor's page on 127.0.0.1 and printing its address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { REPO } from './support/browser.js';

test('scripts/serve prints its address and serves the page and nothing outside src/', async () => {
  const child = spawn(join(REPO, 'scripts', 'serve'), ['0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const [first] = await once(child.stdout, 'data');
    const url = /Quib Ruvo is served at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(String(first))?.[1];
    assert.ok(url, `an address in: ${first}`);
    const page = await fetch(url);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /<script type="module" src="app.js">/);
    assert.equal((await fetch(url + 'app.js')).status, 200);
    assert.equal((await fetch(url + '..%2Fpackage.json')).status, 404);
  } finally {
    child.kill('SIGTERM');
    await once(child, 'exit');
  }
});

test('scripts/serve refuses a port that is not a number', async () => {
  const child = spawn(join(REPO, 'scripts', 'serve'), ['eighty'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const [code] = await once(child, 'exit');
  assert.equal(code, 2);
  assert.match(err, /"eighty" is not a port number/);
});
