# Writes the Stata files of this folder: Rscript make_files.R
d <- data.frame(town = c("Aberdeen", "Bern", "Cork", "Delft"), longname12 = c(1.5, NA, -2.25, 1e10),
                count = c(1L, 2L, NA, 40000L), kind = factor(c("b", "a", "b", "a")))
haven::write_dta(d, "format114.dta", version = 10)
haven::write_dta(d, "format113.dta", version = 8)  # value labels follow the data
foreign::write.dta(d, "foreign114.dta", version = 10)
