// In a browser, which cannot open the computer's folder chooser, a folder
// is typed: the field and its button, which hands over the trimmed path.
import { useState, type FormEvent } from "react";

interface Props {
  label: string;
  submit: string;
  onPath: (path: string) => void;
}

export function PathForm({ label, submit, onPath }: Props) {
  const [path, setPath] = useState("");
  const send = (e: FormEvent) => {
    e.preventDefault();
    const folder = path.trim();
    if (folder !== "") onPath(folder);
  };
  return (
    <form className="import-path" onSubmit={send}>
      <label className="field">
        {label}
        <input className="soft-input" value={path} autoFocus onChange={(e) => setPath(e.target.value)} />
      </label>
      <button type="submit" className="primary">
        {submit}
      </button>
    </form>
  );
}
