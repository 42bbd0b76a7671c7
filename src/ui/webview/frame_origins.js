// Tells the program the origin of each frame inside the page, from the program's own script
// world, where a page can neither reach nor change it. The engine does not say which frame a
// dialog or a permission request came from; knowing that every frame is of the page's own
// origin, the program can name the page's site in them, and otherwise names none.
(() => {
  if (window === window.top) return;
  window.webkit.messageHandlers.frames.postMessage(String(location.origin));
})();
