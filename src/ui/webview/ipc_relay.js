// The program's end of the channel, run in an isolated script world of the top frame only.
// Its built-ins and its window.webkit are its own, so a page that replaces window.webkit or
// patches UserMessageHandler.prototype changes nothing here, and frames cannot reach it.
//
// Each text goes out as [address of the document that posted it, text, kind, document,
// length]: the program carries out only what the application's own pages post, and the
// address is read here, where the page cannot change what it says. Long texts go in pieces
// (kind 1 first, 2 middle, 3 last; 0 is a whole text), all posted before this listener
// returns, so nothing else of this document can come between them; the program puts each
// piece together with the others while the engine carries the next. `document` is a name for
// this document that no page can see, so pieces of one text are never taken for another's;
// `length` is the whole text's length, on its first piece. Lone surrogates are the program's
// business: checking for them here would hold up every text on the page's own thread.
(() => {
  const handler = window.webkit.messageHandlers.ipc;
  const PIECE = 1 << 20;  // UTF-16 units
  const name = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36))
    .join('-');
  window.addEventListener('tarno-vesk-ipc', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const address = document.URL;
    if (text.length <= PIECE) {
      handler.postMessage([address, text, 0, name, text.length]);
      return;
    }
    for (let start = 0; start < text.length;) {
      let end = Math.min(start + PIECE, text.length);
      // A surrogate pair is never split between two pieces.
      const unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xd800 && unit <= 0xdbff) --end;
      const kind = start === 0 ? 1 : end === text.length ? 3 : 2;
      handler.postMessage([address, text.slice(start, end), kind, name, text.length]);
      start = end;
    }
  }, true);
})();
