// Hands the page the files the user dropped on it from another program, as the engine itself
// would: a drop on a file field fills it, a drop anywhere else goes to the element under the
// pointer as dragenter, dragover and drop with the files in their dataTransfer. Run in the
// program's own script world; only the program calls it.
(() => {
  const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  window.tarnoVeskDeliverDroppedFiles = (x, y, files) => {
    const target = document.elementFromPoint(x, y) || document.body;
    const transfer = new DataTransfer();
    for (const file of files) {
      transfer.items.add(new File([bytes(file.data)], file.name, { type: file.type }));
    }
    if (target.localName === 'input' && target.type === 'file') {
      target.files = transfer.files;
      target.dispatchEvent(new Event('input', { bubbles: true }));
      target.dispatchEvent(new Event('change', { bubbles: true }));
      return;
    }
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, {
        bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y,
        dataTransfer: transfer,
      }));
    }
  };
})();
