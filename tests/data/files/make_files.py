"""Writes the workbook of this folder, with a string table that needs continuation records."""
import xlwt

book = xlwt.Workbook()
sheet = book.add_sheet("first")
for column, name in enumerate(["town", "Unit price", "count", "sex"]):
    sheet.write(0, column, name)
for row in range(1, 61):
    sheet.write(row, 0, f"Town {row} ".ljust(16) + "x" * 150)
    sheet.write(row, 1, row / 8 - 1.07)
    if row != 2:
        sheet.write(row, 2, -row)
    sheet.write(row, 3, ["male", "female", "other"][row % 3])
book.add_sheet("second").write(0, 0, 99)
book.save("workbook.xls")
