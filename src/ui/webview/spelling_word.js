// Keeps the text around the caret as it was when the user opened the right-click menu, in the
// program's own script world, where a page can neither reach nor change it. The word
// «افزودن به واژه‌نامه» adds is taken from here, so a page that moves its selection while the
// menu is open changes nothing. Only a real right click counts: a page may dispatch contextmenu
// events of its own, never trusted ones.
(() => {
  // UTF-16 units on each side of the caret: more than the longest word kept takes, so a longer
  // word is never cut down to one that fits.
  const AROUND = 130;
  let taken = null;

  const fieldText = (field) => {
    const start = field.selectionStart;
    const end = field.selectionEnd;
    const value = field.value;
    return {
      before: value.slice(Math.max(0, start - AROUND), start),
      selected: value.slice(start, Math.min(end, start + AROUND)),
      after: value.slice(end, end + AROUND),
    };
  };

  const selectionText = () => {
    const selection = getSelection();
    if (!selection || selection.rangeCount === 0) return null;
    const range = selection.getRangeAt(0);
    if (!range.collapsed) {
      return { before: '', selected: range.toString().slice(0, AROUND), after: '' };
    }
    const node = range.startContainer;
    if (node.nodeType !== Node.TEXT_NODE) return null;
    const at = range.startOffset;
    return {
      before: node.data.slice(Math.max(0, at - AROUND), at),
      selected: '',
      after: node.data.slice(at, at + AROUND),
    };
  };

  addEventListener('contextmenu', (event) => {
    taken = null;
    if (!event.isTrusted) return;
    const target = event.target;
    const isField = target && (target.localName === 'textarea' || target.localName === 'input');
    if (isField && typeof target.selectionStart === 'number') {
      taken = fieldText(target);
    } else {
      taken = selectionText();
    }
  }, true);

  // Once for each menu: a menu over a frame, whose events this document never sees, finds
  // nothing left from an earlier one.
  window.tarnoVeskTakeSpellingWord = () => {
    const text = taken;
    taken = null;
    return text;
  };
})();
