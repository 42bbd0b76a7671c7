// Alt+Left and Alt+Right go back and forward in history, unless the page keeps the key for
// itself. WebKitGTK 2.50 never hands an arrow key back to the program, not even one the page
// left alone, so these two are judged here instead, in the program's own script world, once
// the page's listeners have all had the event.
(() => {
  addEventListener('keydown', (event) => {
    if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
    const step = event.key === 'ArrowLeft' ? -1 : event.key === 'ArrowRight' ? 1 : 0;
    if (step === 0) return;
    setTimeout(() => {
      if (!event.defaultPrevented) history.go(step);
    }, 0);
  });
})();
