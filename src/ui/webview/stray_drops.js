// A drop the page did not take (no drop zone of its own called preventDefault) would make the
// engine open the dropped file or address in place of the page. Judged here, in the program's
// own script world, once the page's own listeners have had the event. Text fields and file
// fields keep taking what is dropped on them, as they do by themselves.
(() => {
  const NOT_TYPED_INTO = ['button', 'submit', 'reset', 'checkbox', 'radio', 'image', 'range',
    'color', 'hidden'];
  const takesDropsItself = (target) => {
    for (let node = target; node; node = node.parentNode) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      if (node.isContentEditable) return true;
      if (node.localName === 'textarea') return true;
      if (node.localName === 'input' && !NOT_TYPED_INTO.includes(node.type)) return true;
    }
    return false;
  };
  addEventListener('dragover', (event) => {
    if (event.defaultPrevented || takesDropsItself(event.target)) return;
    // Taken, so that the drop reaches the page (and this listener) instead of the engine.
    event.preventDefault();
  });
  addEventListener('drop', (event) => {
    if (event.defaultPrevented || takesDropsItself(event.target)) return;
    event.preventDefault();
  });
})();
