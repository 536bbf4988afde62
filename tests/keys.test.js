// Key names as the window's handlers read them, web view quirks mended.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyOf } from '../src/keys.js';

test('a key the web view leaves unnamed is named by its place, when it types nothing', () => {
  const cases = [
    [{ key: 'Unidentified', code: 'Tab' }, 'Tab'],
    [{ key: 'Unidentified', code: 'NumpadEnter' }, 'Enter'],
    [{ key: '', code: 'Escape' }, 'Escape'],
    [{ key: 'Tab', code: 'Tab' }, 'Tab'],
    [{ key: 'Escape', code: 'CapsLock' }, 'Escape'],
    [{ key: 'a', code: 'KeyA' }, 'a'],
    [{ key: 'Unidentified', code: 'KeyQ' }, 'Unidentified'],
    [{ key: 'Unidentified', code: '' }, 'Unidentified'],
  ];
  for (const [e, want] of cases) assert.equal(keyOf(e), want, JSON.stringify(e));
});
