// The paper the page asks for in its style sheets (@page { size: ... }) and how tall it is,
// told to the program whenever either changes. The engine prints on the printer's paper
// whatever the page says, and once the page has called print() it waits for the printing and
// can no longer be asked. Linked style sheets are read as text, since the engine drops a size
// it does not know ("80mm auto", a roll) from the rules it keeps.
(() => {
  const linked = new Map();  // address -> text, or '' while it is being read
  let told = '';
  let due = false;

  const read = (address) => {
    linked.set(address, '');
    fetch(address, { cache: 'force-cache' })
      .then((response) => (response.ok ? response.text() : ''))
      .then((text) => { linked.set(address, text.includes('@page') ? text : ''); soon(); })
      .catch(() => {});
  };

  const style = () => {
    let text = '';
    for (const sheet of document.styleSheets) {
      const owner = sheet.ownerNode;
      if (owner && owner.localName === 'style') {
        text += owner.textContent + '\n';
      } else if (sheet.href) {
        if (!linked.has(sheet.href)) read(sheet.href);
        text += linked.get(sheet.href) + '\n';
      }
    }
    return text.includes('@page') ? text : '';
  };

  const tell = () => {
    due = false;
    const text = style();
    const height = text && document.documentElement ? document.documentElement.scrollHeight : 0;
    const now = height + '\n' + text;
    if (now === told) return;
    told = now;
    window.webkit.messageHandlers.printPage.postMessage({ style: text, height });
  };

  const soon = () => {
    if (due) return;
    due = true;
    setTimeout(tell, 50);
  };

  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver(soon).observe(document.documentElement, {
      childList: true, subtree: true, characterData: true, attributes: true,
      attributeFilter: ['href', 'media', 'disabled'],
    });
    new ResizeObserver(soon).observe(document.documentElement);
    soon();
  });
  // A linked style sheet that has loaded (load events of elements do not bubble).
  addEventListener('load', soon, true);
})();
