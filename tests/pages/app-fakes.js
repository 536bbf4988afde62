// Injected before the window's page loads in the browser tests. The pickers hand out real file
// handles from the origin private file system, chosen by the test:
//   __fakes.picks = ['a.qib', 'b.qib']   the next open picker answers these (null: cancelled);
//                                        a name starting "!" is a file gone before it is read
//   __fakes.saveName = 'c.qib'           the next save picker answers this (null: cancelled)
//   __fakes.suggested                    the names the save picker was offered, in order
// and a few helpers work on that file system and on sheet bytes.
(() => {
  const abort = () => new DOMException('The user aborted a request.', 'AbortError');
  const root = () => navigator.storage.getDirectory();
  const fakes = {
    picks: null,
    saveName: null,
    suggested: [],
    async handle(name, create = false) {
      return (await root()).getFileHandle(name, { create });
    },
    async write(name, bytes) {
      const h = await fakes.handle(name, true);
      const w = await h.createWritable();
      await w.write(bytes);
      await w.close();
      return h;
    },
    async read(name) {
      const h = await fakes.handle(name);
      return new Uint8Array(await (await h.getFile()).arrayBuffer());
    },
    async clear() {
      const dir = await root();
      for await (const name of dir.keys()) await dir.removeEntry(name, { recursive: true });
    },
    /** The bytes of a small sheet holding one paragraph per text given. */
    async sheet(...texts) {
      const { newQib } = await import('/src/qib.js');
      return newQib({ title: 'Test', blocks: texts.map((words) => ({ type: 'para', words })) });
    },
    /** The page's words, one line per line, of sheet bytes. */
    async textOf(bytes) {
      const { openQib } = await import('/src/qib.js');
      const { readPage, lineText } = await import('/src/page.js');
      return readPage(await openQib(bytes)).lines.map(lineText).join('\n');
    },
    async writeSheet(name, ...texts) {
      return fakes.write(name, await fakes.sheet(...texts));
    },
    async readText(name) {
      return fakes.textOf(await fakes.read(name));
    },
  };
  globalThis.__fakes = fakes;
  if (globalThis.showOpenFilePicker) {
    globalThis.showOpenFilePicker = async () => {
      const names = fakes.picks;
      fakes.picks = null;
      if (!names) throw abort();
      return Promise.all(names.map(async (n) => {
        if (!n.startsWith('!')) return fakes.handle(n, true);
        const h = await fakes.handle(n.slice(1), true);
        await (await root()).removeEntry(h.name);
        return h;
      }));
    };
    globalThis.showSaveFilePicker = async (opts = {}) => {
      fakes.suggested.push(opts.suggestedName);
      const name = fakes.saveName;
      fakes.saveName = null;
      if (!name) throw abort();
      return fakes.handle(name, true);
    };
  }
})();
