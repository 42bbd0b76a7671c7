// The program's end of the channel, run in an isolated script world of the top frame only.
// Its built-ins and its window.webkit are its own, so a page that replaces window.webkit or
// patches UserMessageHandler.prototype changes nothing here, and frames cannot reach it.
//
// Each text goes out as [address of the document that posted it, text, kind]: the program
// carries out only what the application's own pages post, and the address is read here,
// where the page cannot change what it says. Long texts go in pieces (kind 1 first, 2 middle,
// 3 last; 0 is a whole text), all posted before this listener returns, so nothing else can
// come between them.
(() => {
  const handler = window.webkit.messageHandlers.ipc;
  const PIECE = 1 << 20;  // UTF-16 units
  window.addEventListener('tarno-vesk-ipc', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const address = document.URL;
    // A lone UTF-16 surrogate would make the engine cut the text where it stands; as U+FFFD
    // the rest of the text arrives intact.
    if (text.length <= PIECE) {
      handler.postMessage([address, text.toWellFormed(), 0]);
      return;
    }
    for (let start = 0; start < text.length;) {
      let end = Math.min(start + PIECE, text.length);
      // A surrogate pair is never split between two pieces.
      const unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xd800 && unit <= 0xdbff) --end;
      const kind = start === 0 ? 1 : end === text.length ? 3 : 2;
      handler.postMessage([address, text.slice(start, end).toWellFormed(), kind]);
      start = end;
    }
  }, true);
})();
