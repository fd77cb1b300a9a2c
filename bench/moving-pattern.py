# A changing screen for the recording benches: a full-screen window that
# repaints 60 moving squares 30 times a second.
import tkinter as tk, random
root = tk.Tk(); root.geometry("%dx%d+0+0" % (root.winfo_screenwidth(), root.winfo_screenheight()))
c = tk.Canvas(root, bg="black", highlightthickness=0); c.pack(fill="both", expand=True)
items = [c.create_rectangle(0, 0, 80, 80, fill="#%06x" % random.randrange(1 << 24), width=0) for _ in range(60)]
t = [0]
def tick():
    t[0] += 1
    for i, it in enumerate(items):
        x = (t[0] * (3 + i % 7) * 4 + i * 97) % root.winfo_width()
        y = (i * 53 + t[0] * (i % 5 + 1) * 2) % root.winfo_height()
        c.coords(it, x, y, x + 80, y + 80)
    root.after(33, tick)
tick(); root.mainloop()
